// The one-event dispatch step of the long calls (moves, validation, repair), standing in for the
// window message queue.
#ifndef KDX_ENGINE_DATASET_DISPATCH_H_
#define KDX_ENGINE_DATASET_DISPATCH_H_

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

// Lets the host handle at most one pending event. Does nothing while an event dispatched by an
// engine call is being handled, so a nested long call never dispatches again.
void DispatchOneEvent();

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_DISPATCH_H_
