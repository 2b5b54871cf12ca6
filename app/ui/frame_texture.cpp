/*
 * Shows one video frame through OpenGL. The constructor sets up three 8-bit staging planes and
 * three single-channel textures of luma or chroma size. upload narrows a sample's planes into the
 * staging buffers, bind_planes copies them into the textures, and render draws a full-screen quad
 * through the YUV-to-RGB program, then the selection outline. The compiled programs are kept once
 * per GL context, as a child object of that context. Each call needs the context that created the
 * textures to be current.
 */
#include "frame_texture.h"

#include "plane_copy.h"
#include "runtime/instruction_set.h"

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QOpenGLShaderProgram>

#include <algorithm>
#include <cstring>

namespace {

// Passes each corner's texture coordinate to the fragment stage unchanged.
const char* const vertex_source =
    "attribute highp vec4 vertex;\n"
    "attribute highp vec2 texVertex;\n"
    "varying highp vec2 tex;\n"
    "void main() { gl_Position = vertex; tex = texVertex; }\n";

// Each plane is read from the red channel of its own texture. mat_index 0 to 2 stretches the range
// and then applies one of three conversions. Any other value writes the three planes out directly
// as R, G and B.
const char* const fragment_source =
    "uniform sampler2D source_y;\n"
    "uniform sampler2D source_u;\n"
    "uniform sampler2D source_v;\n"
    "uniform int mat_index;\n"
    "varying highp vec2 tex;\n"
    "void main() {\n"
    "  highp vec3 yuv = vec3(texture2D(source_y, tex).r, texture2D(source_u, tex).r, texture2D(source_v, tex).r);\n"
    // Video range (Y' 16..235, Cb/Cr 16..240 of 255) is stretched to the
    // screen's full range, as every viewer shows it; unstretched, white
    // showed as grey and colours dull.
    "  if (mat_index <= 2) yuv = (yuv - vec3(16.0, 128.0, 128.0) / 255.0) * vec3(255.0 / 219.0, 255.0 / 224.0, 255.0 / 224.0);\n"
    "  highp vec3 rgb;\n"
    "  if (mat_index == 0)\n"
    "    rgb = vec3(yuv.x + 1.402 * yuv.z, yuv.x - 0.3441 * yuv.y - 0.7141 * yuv.z, yuv.x + 1.772 * yuv.y);\n"
    "  else if (mat_index == 1)\n"
    "    rgb = vec3(yuv.x + 1.5748 * yuv.z, yuv.x - 0.1873 * yuv.y - 0.4681 * yuv.z, yuv.x + 1.8556 * yuv.y);\n"
    "  else if (mat_index == 2)\n"
    "    rgb = vec3(yuv.x + 1.4746 * yuv.z, yuv.x - 0.16455 * yuv.y - 0.57135 * yuv.z, yuv.x + 1.8814 * yuv.y);\n"
    "  else\n"
    "    rgb = yuv;\n"
    "  gl_FragColor = vec4(rgb, 1.0);\n"
    "}\n";

const char* const line_vertex_source =
    "attribute highp vec4 vertex;\n"
    "void main() { gl_Position = vertex; }\n";
const char* const line_fragment_source =
    "void main() { gl_FragColor = vec4(1.0, 0.8, 0.0, 1.0); }\n";

// The programs belong to one GL context: a program shared across
// contexts would be used after a window's context is gone.
class Programs : public QObject {
public:
    // The context is the parent, so the programs are destroyed together with it.
    explicit Programs(QOpenGLContext* context) : QObject(context) {
        setObjectName(QStringLiteral("clipmend_frame_programs"));
        build(yuv, vertex_source, fragment_source);
        build(lines, line_vertex_source, line_fragment_source);
    }
    QOpenGLShaderProgram yuv;
    QOpenGLShaderProgram lines;

    // Looks the programs up by object name among the context's direct children. Only the first
    // call on a given context compiles them.
    static Programs* of(QOpenGLContext* context) {
        auto* found = context->findChild<Programs*>(QStringLiteral("clipmend_frame_programs"),
                                                    Qt::FindDirectChildrenOnly);
        return found ? found : new Programs(context);
    }

private:
    // A failed compile or link is not reported here; render checks isLinked and skips that draw.
    static void build(QOpenGLShaderProgram& p, const char* vs, const char* fs) {
        p.addShaderFromSourceCode(QOpenGLShader::Vertex, vs);
        p.addShaderFromSourceCode(QOpenGLShader::Fragment, fs);
        p.link();
    }
};

}  // namespace

// A divisor of 0 is taken as 1, so chroma_width and chroma_height never divide by zero.
FrameTextureP::FrameTextureP(unsigned width, unsigned height, unsigned h_div, unsigned v_div, int shift)
    : width_(width), height_(height), h_div_(h_div ? h_div : 1), v_div_(v_div ? v_div : 1), wide_(shift > 0) {
    if (wide_) (void)InstructionSet::get();
    // Until the first upload, Y at 0 with U and V at 128 draws black with no colour cast. For
    // example, 1920x1080 with divisors 2 and 2 gives two 960x540 chroma planes.
    planes_[0].assign(size_t(width_) * height_, 0);
    planes_[1].assign(size_t(chroma_width()) * chroma_height(), 128);
    planes_[2].assign(size_t(chroma_width()) * chroma_height(), 128);

    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    gl->glGenTextures(3, textures_);
    // Texture i is set up on unit i. Unit 0 is made active again after the loop.
    const int order[3] = {1, 2, 0};  // U, V, then Y
    for (int i : order) {
        gl->glActiveTexture(GL_TEXTURE0 + i);
        gl->glBindTexture(GL_TEXTURE_2D, textures_[i]);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        GLsizei w = GLsizei(i == 0 ? width_ : chroma_width());
        GLsizei h = GLsizei(i == 0 ? height_ : chroma_height());
        // This only allocates storage; bind_planes fills it.
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl->glActiveTexture(GL_TEXTURE0);
}

// Texture names can only be deleted while a context is current, so the call is skipped when there
// is none.
FrameTextureP::~FrameTextureP() {
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->functions()->glDeleteTextures(3, textures_);
}

void FrameTextureP::upload(const std::shared_ptr<orvex_sample>& sample, unsigned, int shift) {
    if (!sample) return;
    // For this colour space, all planes are zeroed and the next render alone uses index 3. That
    // index skips both the stretch and the conversion, so one black frame is shown.
    if (sample->color_space() == 9) {
        std::fill(planes_[0].begin(), planes_[0].end(), 0);
        std::fill(planes_[1].begin(), planes_[1].end(), 0);
        std::fill(planes_[2].begin(), planes_[2].end(), 0);
        one_shot_matrix_ = 3;
        return;
    }
    // With fewer than three planes the staging buffers are left alone, and the previous picture
    // stays on screen.
    if (sample->planes() < 3) return;
    // Only the columns and rows the picture has: a width rounded up to 16
    // keeps its padding black instead of reading past the picture's rows.
    unsigned cols = std::min(width_, sample->width());
    unsigned rows = std::min(height_, sample->height());
    // Chroma columns are rounded up from luma columns, then capped. For example, 1919 columns with
    // h_div 2 gives (1919+1)/2 = 960, which stays within a chroma width of 960.
    unsigned ccols = std::min(chroma_width(), (cols + h_div_ - 1) / h_div_);
    unsigned crows = std::min(chroma_height(), (rows + v_div_ - 1) / v_div_);
    for (unsigned p = 0; p < 3; ++p) {
        PlaneSource src{sample->data(p), sample->size(p), sample->pitch(p)};
        // The destination pitch is the full staging width, so the rows stay packed the way
        // glTexSubImage2D reads them.
        size_t dst_pitch = p == 0 ? width_ : chroma_width();
        unsigned c = p == 0 ? cols : ccols;
        unsigned r = p == 0 ? rows : crows;
        if (wide_)
            copy_plane_16(src, planes_[p].data(), dst_pitch, c, r, shift);
        else
            copy_plane_8(src, planes_[p].data(), dst_pitch, c, r);
    }
}

// Alignment is set to 1 because a chroma row may not be a multiple of 4 bytes (for example, 1918/2
// = 959). The previous value is put back so the scene graph's state is unchanged.
void FrameTextureP::bind_planes() {
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    GLint alignment = 4;
    gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int order[3] = {1, 2, 0};
    for (int i : order) {
        gl->glActiveTexture(GL_TEXTURE0 + i);
        gl->glBindTexture(GL_TEXTURE_2D, textures_[i]);
        GLsizei w = GLsizei(i == 0 ? width_ : chroma_width());
        GLsizei h = GLsizei(i == 0 ? height_ : chroma_height());
        // The whole texture is replaced, including the padding columns that upload leaves black.
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, planes_[i].data());
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void FrameTextureP::render() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    QOpenGLFunctions* gl = context->functions();
    Programs* programs = Programs::of(context);

    // The scene graph leaves clipping and blending state from its last
    // frame; this pass draws the whole framebuffer.
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glDisable(GL_STENCIL_TEST);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_BLEND);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The vertex arrays below live in client memory: with a buffer of the
    // scene graph still bound they would read as offsets into it.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);

    // Four corners in clip space, in triangle-strip order.
    static const GLfloat quad[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
    static const GLfloat tex_sets[4][8] = {
        {0, 1, 0, 0, 1, 1, 1, 0},  // neither mirror
        {1, 1, 1, 0, 0, 1, 0, 0},  // horizontal
        {0, 0, 0, 1, 1, 0, 1, 1},  // vertical
        {1, 0, 1, 1, 0, 0, 0, 1},  // both
    };
    GLfloat tex[8];
    // The mirror flags pick a row of the table: horizontal adds 1 and vertical adds 2, so both
    // gives row 3.
    const GLfloat* set = tex_sets[(mirror_h_ ? 1 : 0) + (mirror_v_ ? 2 : 0)];
    // Only the u coordinates are scaled. For example, a 1800-pixel picture in a 1920-wide texture
    // has a share of 0.9375, so u runs from 0 to 0.9375 and the padding is not shown.
    for (int i = 0; i < 8; ++i) tex[i] = i % 2 == 0 ? set[i] * visible_width_ : set[i];

    QOpenGLShaderProgram& p = programs->yuv;
    if (p.isLinked() && p.bind()) {
        int vertex = p.attributeLocation("vertex");
        int tex_vertex = p.attributeLocation("texVertex");
        p.enableAttributeArray(vertex);
        p.enableAttributeArray(tex_vertex);
        p.setAttributeArray(vertex, GL_FLOAT, quad, 2);
        p.setAttributeArray(tex_vertex, GL_FLOAT, tex, 2);
        // The one-shot index applies to exactly one render. Resetting it to -1 brings matrix_ back
        // into use.
        int index = one_shot_matrix_ != -1 ? one_shot_matrix_ : matrix_;
        one_shot_matrix_ = -1;
        p.setUniformValue("mat_index", index);
        // Each sampler uniform is set to the unit that holds the texture with the same index.
        gl->glActiveTexture(GL_TEXTURE2);
        gl->glBindTexture(GL_TEXTURE_2D, textures_[2]);
        p.setUniformValue("source_v", 2);
        gl->glActiveTexture(GL_TEXTURE1);
        gl->glBindTexture(GL_TEXTURE_2D, textures_[1]);
        p.setUniformValue("source_u", 1);
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, textures_[0]);
        p.setUniformValue("source_y", 0);
        gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        p.disableAttributeArray(vertex);
        p.disableAttributeArray(tex_vertex);
        p.release();
        // Unbinds the textures from every unit this pass used.
        for (int unit : {2, 1, 0}) {
            gl->glActiveTexture(GL_TEXTURE0 + unit);
            gl->glBindTexture(GL_TEXTURE_2D, 0);
        }
    }

    // Selection coordinates are fractions of the item, with y running downward. They map to clip
    // space with y flipped: x 0.25 becomes -0.5, and y 0.25 becomes 0.5.
    if (selection_.drawn()) {
        auto X = [](float x) { return (x - 0.5f) * 2.0f; };
        auto Y = [](float y) { return (y - 0.5f) * -2.0f; };
        const Selection& s = selection_;
        // The eight points form four segments: top, bottom, left and right.
        const GLfloat lines[16] = {X(s.x0), Y(s.y0), X(s.x1), Y(s.y0), X(s.x0), Y(s.y1), X(s.x1), Y(s.y1),
                                   X(s.x0), Y(s.y0), X(s.x0), Y(s.y1), X(s.x1), Y(s.y0), X(s.x1), Y(s.y1)};
        QOpenGLShaderProgram& l = programs->lines;
        if (l.isLinked() && l.bind()) {
            int vertex = l.attributeLocation("vertex");
            l.enableAttributeArray(vertex);
            l.setAttributeArray(vertex, GL_FLOAT, lines, 2);
            gl->glDrawArrays(GL_LINES, 0, 8);
            l.disableAttributeArray(vertex);
            l.release();
        }
    }
}
