/*
 * Pumps one host message per call, with a library-wide flag that turns nested calls into no-ops.
 */
#include "engine/dataset/dispatch.h"

#include "engine/base/library.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

void DispatchOneEvent() {
  bool& dispatching = Library().dispatching;
  if (dispatching) return;
  dispatching = true;
  (void)HostPumpMessage();
  dispatching = false;
}

KDX_NAMESPACE_END
