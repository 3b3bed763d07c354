#include "VideoWidget.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QOpenGLBuffer>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "AppConstants.h"
#include "VideoWidgetController.h"
#include "YuvFrame.h"

namespace Corvanex {

namespace {

// The whole viewport as a triangle strip: x, y, s, t per vertex, with the
// first picture row at the top (t = 0 at y = +1).
const GLfloat kQuad[16] = {
    -1.0f, -1.0f, 0.0f, 1.0f,  //
    1.0f,  -1.0f, 1.0f, 1.0f,  //
    -1.0f, 1.0f,  0.0f, 0.0f,  //
    1.0f,  1.0f,  1.0f, 0.0f,  //
};

const char *const kVertexShader = "attribute vec4 posAttr; \n"
                                  "attribute vec2 texCoordAttr;\n"
                                  "varying vec2 texCoordVarying;\n"
                                  "void main()\n"
                                  "{\n"
                                  "    gl_Position = posAttr;\n"
                                  "    texCoordVarying = texCoordAttr;\n"
                                  "}\n";

bool PlaneHolds(const std::vector<uint8_t> &plane, int width, int height)
{
    return width > 0 && height > 0 &&
           plane.size() >= static_cast<size_t>(width) * static_cast<size_t>(height);
}

} // namespace

VideoWidget::VideoWidget(QWidget *parent) : QOpenGLWidget(parent)
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (unsigned id = 0; id < static_cast<unsigned>(AppConstants::kColorSpaceCount); ++id)
        m_shaderPaths.insert(id, dir + QLatin1Char('/') + QLatin1String(AppConstants::kColorSpaces[id].shaderFile));
}

VideoWidget::~VideoWidget()
{
    delete m_pController;
    m_pController = nullptr;
    // GL objects go with the context they were made in.
    makeCurrent();
    DeleteTextures();
    delete m_vertexBuffer;
    m_vertexBuffer = nullptr;
    delete m_program;
    m_program = nullptr;
    doneCurrent();
}

VideoWidgetController *VideoWidget::GetController()
{
    QMutexLocker lock(&m_controllerMutex);
    if (m_pController == nullptr) {
        m_pController = new VideoWidgetController();
        // The caller may be a short-lived pool thread; the controller belongs
        // with the widget that owns and deletes it.
        if (m_pController->thread() != thread())
            m_pController->moveToThread(thread());
        connect(m_pController, &VideoWidgetController::newFrameReady, this, &VideoWidget::OnFrameReady);
    }
    return m_pController;
}

FrameSink *VideoWidget::GetFrameSink()
{
    return GetController();
}

void VideoWidget::OnFrameReady(YuvFrame *yuvFrame)
{
    m_frame = yuvFrame;
    update();
}

bool VideoWidget::ProgramLinked() const
{
    return m_program != nullptr && m_program->isLinked();
}

void VideoWidget::SetColorSpace(int id)
{
    // Outside initializeGL the program is rebuilt in the widget's own
    // context; before the first show there is none yet and initializeGL
    // builds the program for the stored id.
    if (context() != nullptr && context()->isValid()) {
        makeCurrent();
        BuildShaderProgram(static_cast<unsigned>(id));
        doneCurrent();
    }
    m_colorSpace = id;
    update();
}

void VideoWidget::BuildShaderProgram(unsigned id)
{
    delete m_program;
    m_program = new QOpenGLShaderProgram();
    const auto it = m_shaderPaths.constFind(id);
    if (it == m_shaderPaths.constEnd())
        return;
    delete m_program;
    m_program = new QOpenGLShaderProgram();
    const QString &path = it.value();
    // A program missing either stage would still link (the fixed pipeline
    // fills in) and paint nonsense, so a failed stage is not linked at all.
    if (!m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader)) {
        qWarning("VideoWidget: vertex shader failed to compile (with %s): %s", qPrintable(path),
                 qPrintable(m_program->log()));
        return;
    }
    if (!m_program->addShaderFromSourceFile(QOpenGLShader::Fragment, path)) {
        qWarning("VideoWidget: fragment shader %s failed to load or compile: %s", qPrintable(path),
                 qPrintable(m_program->log()));
        return;
    }
    if (!m_program->link()) {
        qWarning("VideoWidget: shader program with %s failed to link: %s", qPrintable(path),
                 qPrintable(m_program->log()));
        return;
    }
    m_program->bind();
    m_program->setUniformValue("yTexture", 0);
    m_program->setUniformValue("uTexture", 1);
    m_program->setUniformValue("vTexture", 2);
}

void VideoWidget::initializeGL()
{
    initializeOpenGLFunctions();
    BuildShaderProgram(static_cast<unsigned>(m_colorSpace));
    DeleteTextures();
    delete m_vertexBuffer;
    m_vertexBuffer = new QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
    m_vertexBuffer->create();
    m_vertexBuffer->bind();
    m_vertexBuffer->allocate(kQuad, static_cast<int>(sizeof kQuad));
}

void VideoWidget::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
}

void VideoWidget::paintGL()
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (UploadTextures()) {
        // The picture always covers the whole widget, in full screen too.
        const qreal dpr = devicePixelRatioF();
        glViewport(0, 0, static_cast<int>(width() * dpr), static_cast<int>(height() * dpr));
        DrawFrame();
    }
    DeleteTextures();
}

void VideoWidget::EnterFullScreen()
{
    if (m_fullScreen)
        return;
    // The screen the program's window is on, found while this is still its child.
    QWindow *handle = window()->windowHandle();
    QScreen *screen = handle != nullptr ? handle->screen() : QGuiApplication::primaryScreen();
    m_fullScreen = true;
    m_layoutMin = minimumSize();
    m_layoutMax = maximumSize();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowFlags(Qt::Window);
    // Without a window manager to honour the full-screen state the window
    // would keep its size: it takes the screen's geometry itself first.
    if (screen != nullptr)
        setGeometry(screen->geometry());
    showFullScreen();
}

void VideoWidget::LeaveFullScreen()
{
    setWindowFlags(Qt::SubWindow);
    if (m_fullScreen) {
        m_fullScreen = false;
        setMinimumSize(m_layoutMin);
        setMaximumSize(m_layoutMax);
    }
    showNormal();
}

void VideoWidget::SetLayoutSize(int width, int height)
{
    if (m_fullScreen) {
        m_layoutMin = m_layoutMax = QSize(width, height);
        return;
    }
    setFixedSize(width, height);
}

void VideoWidget::DeleteTextures()
{
    delete m_textureY;
    m_textureY = nullptr;
    delete m_textureU;
    m_textureU = nullptr;
    delete m_textureV;
    m_textureV = nullptr;
}

bool VideoWidget::UploadTextures()
{
    if (m_frame == nullptr)
        return false;
    YuvFrame &f = *m_frame;
    f.Lock();
    // A plane shorter than the sizes it claims is never read: the frame is
    // not drawn.
    const bool whole = PlaneHolds(f.yPlane, f.width, f.height) && PlaneHolds(f.uPlane, f.chromaWidth, f.chromaHeight) &&
                       PlaneHolds(f.vPlane, f.chromaWidth, f.chromaHeight);
    if (whole) {
        delete m_textureY;
        m_textureY = CreatePlaneTexture(f.yPlane.data(), f.width, f.height);
        delete m_textureU;
        m_textureU = CreatePlaneTexture(f.uPlane.data(), f.chromaWidth, f.chromaHeight);
        delete m_textureV;
        m_textureV = CreatePlaneTexture(f.vPlane.data(), f.chromaWidth, f.chromaHeight);
    }
    f.Unlock();
    return whole;
}

QOpenGLTexture *VideoWidget::CreatePlaneTexture(const void *data, int width, int height)
{
    auto *tex = new QOpenGLTexture(QOpenGLTexture::Target2D);
    QOpenGLPixelTransferOptions options;
    options.setAlignment(1);  // packed rows of any width
    tex->setFormat(QOpenGLTexture::LuminanceFormat);
    tex->setSize(width, height, 1);
    tex->allocateStorage(QOpenGLTexture::Red, QOpenGLTexture::UInt8);
    tex->setData(QOpenGLTexture::Luminance, QOpenGLTexture::UInt8, data, &options);
    tex->setMinificationFilter(QOpenGLTexture::Linear);
    tex->setMagnificationFilter(QOpenGLTexture::Linear);
    // Filtering at the borders must not wrap round to the opposite edge.
    tex->setWrapMode(QOpenGLTexture::ClampToEdge);
    tex->release();
    return tex;
}

void VideoWidget::DrawFrame()
{
    if (m_program == nullptr || !m_program->isLinked() || m_vertexBuffer == nullptr)
        return;
    m_vertexBuffer->bind();
    m_program->bind();
    QOpenGLTexture *planes[3] = {m_textureY, m_textureU, m_textureV};
    for (unsigned unit = 0; unit < 3; ++unit)
        planes[unit]->bind(unit, QOpenGLTexture::ResetTextureUnit);
    m_program->enableAttributeArray("posAttr");
    m_program->enableAttributeArray("texCoordAttr");
    m_program->setAttributeBuffer("posAttr", GL_FLOAT, 0, 2, 4 * sizeof(GLfloat));
    m_program->setAttributeBuffer("texCoordAttr", GL_FLOAT, 2 * sizeof(GLfloat), 2, 4 * sizeof(GLfloat));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void VideoWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    LeaveFullScreen();
    QOpenGLWidget::mouseDoubleClickEvent(event);
}

void ToggleFullScreen(QWidget *widget)
{
    if (widget == nullptr)
        return;
    if (auto *video = qobject_cast<VideoWidget *>(widget)) {
        if (video->windowFlags() & Qt::Window)
            video->LeaveFullScreen();
        else
            video->EnterFullScreen();
        return;
    }
    if (widget->windowFlags() & Qt::Window) {
        widget->setWindowFlags(Qt::SubWindow);
        widget->showNormal();
    } else {
        widget->setWindowFlags(Qt::Window);
        widget->showFullScreen();
    }
}

QColor GrabPixelColor(QOpenGLWidget *widget, QPoint position)
{
    if (widget == nullptr)
        return QColor();
    const QImage image = widget->grabFramebuffer();
    const double ratio = image.devicePixelRatio();
    int x = static_cast<int>(std::floor(position.x() * ratio + 0.5));
    int y = static_cast<int>(std::floor(position.y() * ratio + 0.5));
    if (x > image.width() - 1)
        x = image.width() - 1;
    if (y > image.height() - 1)
        y = image.height() - 1;
    return image.pixelColor(x, y);
}

} // namespace Corvanex
