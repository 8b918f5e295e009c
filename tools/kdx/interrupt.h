// Ctrl-C (SIGINT) and SIGTERM during long work: the first one asks the work to stop at the next
// record or group, so that what was stored stays stored and the dataset closes cleanly.
#ifndef KDX_TOOLS_KDX_INTERRUPT_H_
#define KDX_TOOLS_KDX_INTERRUPT_H_

namespace kdx::tool {

// Installs the handlers, without SA_RESTART so that a read waiting for input returns.
void CatchInterrupts();

bool InterruptRequested();

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_INTERRUPT_H_
