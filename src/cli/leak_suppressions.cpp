// Under the leak sanitizer: fontconfig, which pango uses to find the fonts of
// the PDF statements, keeps its configuration and font cache for the life of
// the process and never frees them; they are not leaks of this program.
// Without the sanitizer this function is never called.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
