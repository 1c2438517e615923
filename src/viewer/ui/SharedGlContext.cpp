#include "viewer/ui/SharedGlContext.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QtGui/private/qopenglcontext_p.h>

namespace tw {

// As Qt does with the attribute: the context is shared also when it could not
// be created (no OpenGL, e.g. on the offscreen platform); the engine then
// sees that it is not valid and draws without OpenGL.
void ShareOpenGlContexts()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext(qApp);
    context->create();
    qt_gl_set_global_share_context(context);
    QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
}

}  // namespace tw
