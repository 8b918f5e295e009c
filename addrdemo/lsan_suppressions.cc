// Sanitizer builds only: the window's libraries keep what they allocate for the display and its
// fonts until the process ends, which LeakSanitizer would report as leaks of ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libX11.so\n"
         "leak:libXft.so\n"
         "leak:libxcb.so\n"
         "leak:libfltk.so\n";
}
