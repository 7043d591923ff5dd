// The web engine's renderer settings that the program sets for itself at start
// (host/platform/gtk/gtk_main.cpp), for benchmarks that run a bare web view beside it.
export const PROGRAM_RENDERER_ENV = {
  WEBKIT_DMABUF_RENDERER_FORCE_SHM: '1',
  WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
  WEBKIT_SKIA_CPU_PAINTING_THREADS: '0',
  LP_NUM_THREADS: '0',
};
