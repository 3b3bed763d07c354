// The OpenGL video view: uploads the three planes of the shared frame record
// as luminance textures at every paint and converts them to RGB in the
// fragment shader of the chosen colour space. It owns the frame hand-over.
#ifndef CORVANEX_VIDEO_WIDGET_H
#define CORVANEX_VIDEO_WIDGET_H

#include <QColor>
#include <QMap>
#include <QMutex>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPoint>
#include <QString>

#include "FrameSink.h"

class QOpenGLBuffer;
class QOpenGLShaderProgram;
class QOpenGLTexture;

namespace Corvanex {

class VideoWidgetController;
struct YuvFrame;

// Colour spaces of the fragment shaders (the rows of AppConstants::kColorSpaces).
enum ColorSpaceId {
    COLOR_SPACE_BT709_FULL = 0,
    COLOR_SPACE_BT709_LIMIT = 1,
    COLOR_SPACE_BT601_FULL = 2,
    COLOR_SPACE_BT601_LIMIT = 3,
};

class VideoWidget : public QOpenGLWidget, protected QOpenGLFunctions, public FrameSinkProvider {
    Q_OBJECT
    Q_INTERFACES(Corvanex::FrameSinkProvider)
public:
    explicit VideoWidget(QWidget *parent = nullptr);
    ~VideoWidget() override;

    // Any thread: made on the first call, then the same controller.
    VideoWidgetController *GetController();
    // The controller, as the media pipeline's video output sees it.
    FrameSink *GetFrameSink() override;

    // Rebuilds the shader program for id (0..3) and keeps id as current.
    void SetColorSpace(int id);
    int ColorSpace() const { return m_colorSpace; }
    // Absolute path of the fragment shader of id (empty for an unknown id).
    QString ShaderPath(unsigned id) const { return m_shaderPaths.value(id); }
    // Points one colour space at another file (tests; takes effect at the next build).
    void OverrideShaderPath(unsigned id, const QString &path) { m_shaderPaths.insert(id, path); }
    // Whether the current program compiled and linked.
    bool ProgramLinked() const;

    // Full screen lifts the fixed size the zoom gives, so the picture is
    // stretched over the whole screen; leaving restores the size.
    void EnterFullScreen();
    void LeaveFullScreen();
    bool IsFullScreenView() const { return m_fullScreen; }
    // The size the zoom gives: applied at once, or kept for after full screen.
    void SetLayoutSize(int width, int height);

public slots:
    void OnFrameReady(YuvFrame *yuvFrame);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void BuildShaderProgram(unsigned id);
    bool UploadTextures();
    QOpenGLTexture *CreatePlaneTexture(const void *data, int width, int height);
    void DrawFrame();
    void DeleteTextures();

    QOpenGLShaderProgram *m_program = nullptr;
    QOpenGLBuffer *m_vertexBuffer = nullptr;
    QOpenGLTexture *m_textureY = nullptr;
    QOpenGLTexture *m_textureU = nullptr;
    QOpenGLTexture *m_textureV = nullptr;
    VideoWidgetController *m_pController = nullptr;
    YuvFrame *m_frame = nullptr;
    QMap<unsigned, QString> m_shaderPaths;
    int m_colorSpace = COLOR_SPACE_BT709_FULL;
    QMutex m_controllerMutex;
    bool m_fullScreen = false;
    QSize m_layoutMin;
    QSize m_layoutMax;
};

// Full screen and back: a window becomes a sub-window shown normally again,
// a child becomes a full-screen window.
void ToggleFullScreen(QWidget *widget);

// The colour as rendered at a widget position (device pixel ratio applied,
// clamped to the last column and row).
QColor GrabPixelColor(QOpenGLWidget *widget, QPoint position);

} // namespace Corvanex

#endif
