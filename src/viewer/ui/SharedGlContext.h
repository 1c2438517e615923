#pragma once
// The web engine draws pages through OpenGL contexts that share their
// textures with the window's. Qt makes the context they all share while the
// application starts only when asked (Qt::AA_ShareOpenGLContexts), and that
// loads and starts the OpenGL driver before the window can paint (half a
// second with a software driver). So the program makes it itself, right
// before the browser's module brings the engine.
namespace tw {

// Makes the shared context unless there is one.
void ShareOpenGlContexts();

}  // namespace tw
