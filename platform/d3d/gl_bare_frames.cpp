// The bare frame program: plain SDL2 and OpenGL calls, nothing of the device layer, so that
// what it costs is what the driver asks for the same picture.
#include "platform/d3d/gl_bare_frames.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Passed to posix_spawn so that the child sees the same display settings as this process.
extern char** environ;

namespace plat::d3d {

namespace {

// Processor time of all threads of the process, so driver threads count and time spent asleep does
// not. Only differences between two calls are of use.
int64_t processNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The frame's clears as the device makes them: the whole target (colour, depth and stencil),
// then the picture's colour.
void clearTargets(GLuint fbo, int width, int height)
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width, height);
    const GLfloat black[4] = {0, 0, 0, 1}, colour[4] = {0.2f, 0.3f, 0.4f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, black);
    glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);
    glClearBufferfv(GL_COLOR, 0, colour);
    // Switched off again so that the blit or draw that follows does not run under a scissor test.
    glDisable(GL_SCISSOR_TEST);
}

// The sprite frame's GL objects: the buffer, its vertex layout, a program that passes the
// colour through, and the 16 x 16 target.
struct SpriteFrame {
    static constexpr int kTarget = 16;
    GLuint buffer = 0, vao = 0, program = 0, fbo = 0, colour = 0;
    std::vector<uint8_t> vertices = std::vector<uint8_t>(size_t(kBareSpriteVertices) * kBareSpriteStride);
    uint32_t frame = 0;

    SpriteFrame()
    {
        glCreateBuffers(1, &buffer);
        glNamedBufferData(buffer, GLsizeiptr(vertices.size()), nullptr, GL_STREAM_DRAW);
        glCreateVertexArrays(1, &vao);
        // The vertex array refers to the buffer by name, so draw() can give the buffer new storage
        // each frame without touching the layout.
        glVertexArrayVertexBuffer(vao, 0, buffer, 0, GLsizei(kBareSpriteStride));
        // Matches the bytes writeBareSprites lays down: position at 0, colour at 12, two texture
        // coordinates at 16 and 24, 32 bytes in all.
        const struct {
            GLuint location;
            GLint size;
            GLenum type;
            GLboolean normalized;
            GLuint offset;
        } attributes[] = {{0, 3, GL_FLOAT, GL_FALSE, 0}, {3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12},
                          {8, 2, GL_FLOAT, GL_FALSE, 16}, {9, 2, GL_FLOAT, GL_FALSE, 24}};
        for (const auto& a : attributes) {
            glEnableVertexArrayAttrib(vao, a.location);
            glVertexArrayAttribFormat(vao, a.location, a.size, a.type, a.normalized, a.offset);
            glVertexArrayAttribBinding(vao, a.location, 0);
        }
        // The texture coordinates are added to the colour so that all four attributes are really
        // used by the program.
        const char* vs = "#version 450 core\n"
                         "layout(location = 0) in vec3 position;\n"
                         "layout(location = 3) in vec4 colour;\n"
                         "layout(location = 8) in vec2 uv0;\n"
                         "layout(location = 9) in vec2 uv1;\n"
                         "out vec4 v_colour;\n"
                         "void main()\n"
                         "{\n"
                         "    gl_Position = vec4(position, 1.0);\n"
                         "    v_colour = colour + vec4(uv0 + uv1, 0.0, 0.0);\n"
                         "}\n";
        const char* fs = "#version 450 core\n"
                         "in vec4 v_colour;\n"
                         "out vec4 o_colour;\n"
                         "void main() { o_colour = v_colour; }\n";
        program = glCreateProgram();
        for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            // Deleting an attached shader only marks it; it lives until the program is deleted.
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        glCreateTextures(GL_TEXTURE_2D, 1, &colour);
        glTextureStorage2D(colour, 1, GL_RGBA8, kTarget, kTarget);
        glCreateFramebuffers(1, &fbo);
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, colour, 0);
    }
    ~SpriteFrame()
    {
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &colour);
        glDeleteProgram(program);
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &buffer);
    }
    // One whole frame: new vertices, upload, draw and read back. The state is bound anew each
    // time, and frame goes up so that no two successive uploads are alike.
    void draw()
    {
        writeBareSprites(vertices.data(), kBareSpriteVertices, frame++);
        glNamedBufferData(buffer, GLsizeiptr(vertices.size()), vertices.data(), GL_STREAM_DRAW);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kTarget, kTarget);
        glUseProgram(program);
        glBindVertexArray(vao);
        // Dividing and multiplying by 3 drops vertices that do not fill a triangle: 100 would draw
        // 99.
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(kBareSpriteVertices / 3 * 3));
        uint32_t pixels[kTarget * kTarget];
        // Reading into client memory makes the driver finish the draw first, so this path needs no
        // glFinish.
        glReadPixels(0, 0, kTarget, kTarget, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
};

}  // namespace

// The target must hold vertices * kBareSpriteStride bytes. All positions are the same point
// outside the -1..1 clip range, so no pixel is covered and the cost is in moving the data. Colour
// and coordinates vary with frame and index; frame 0, vertex 5 has the colour 0xFF000005.
void writeBareSprites(uint8_t* to, uint32_t vertices, uint32_t frame)
{
    for (uint32_t i = 0; i < vertices; ++i, to += kBareSpriteStride) {
        const float v[7] = {2.0f, 2.0f, 0.5f, 0, float(frame), float(i), float(frame + i)};
        const uint32_t colour = 0xFF000000u | (frame * 2654435761u + i);
        std::memcpy(to, v, 12);
        std::memcpy(to + 12, &colour, 4);
        std::memcpy(to + 16, v + 3, 16);
    }
}

// Each input line holds a frame count, and each gets one line back with the processor nanoseconds
// spent. End of input, 0 or text that is no number ends the loop.
int serveBareFrames(BareFrame mode, int width, int height)
{
    // The last argument 0 keeps a driver the user has already set.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
        // SDL applies these attributes when window and context are created, so they have to be set
        // before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        window = SDL_CreateWindow("bare frames", 0, 0, width, height, SDL_WINDOW_OPENGL);
        if (window) context = SDL_GL_CreateContext(window);
    }
    // Without this, swaps could wait for the display's refresh.
    if (context) SDL_GL_SetSwapInterval(0);
    // The copying way draws into a texture with its own depth and stencil target.
    GLuint fbo = 0, readFbo = 0, colour = 0, depth = 0;
    if (context && mode == BareFrame::TextureCopy) {
        glCreateTextures(GL_TEXTURE_2D, 1, &colour);
        glTextureStorage2D(colour, 1, GL_RGBA8, width, height);
        glCreateTextures(GL_TEXTURE_2D, 1, &depth);
        glTextureStorage2D(depth, 1, GL_DEPTH24_STENCIL8, width, height);
        glCreateFramebuffers(1, &fbo);
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, colour, 0);
        glNamedFramebufferTexture(fbo, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
        glCreateFramebuffers(1, &readFbo);
        glNamedFramebufferTexture(readFbo, GL_COLOR_ATTACHMENT0, colour, 0);
        glNamedFramebufferReadBuffer(readFbo, GL_COLOR_ATTACHMENT0);
    }
    std::unique_ptr<SpriteFrame> sprites;
    if (context && mode == BareFrame::SpriteBuffer) sprites = std::make_unique<SpriteFrame>();
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        const int frames = std::atoi(line);
        if (frames <= 0) break;
        // A request is answered even without a context, since the asking side blocks until a line
        // arrives.
        if (!context) {
            std::printf("-1\n");
            // Output to a socket is buffered in full, so without the flush the answer would stay
            // here while the other side waits.
            std::fflush(stdout);
            continue;
        }
        const int64_t start = processNanoseconds();
        for (int i = 0; i < frames; ++i) {
            if (sprites) {
                sprites->draw();
                continue;
            }
            // In the modes that draw straight to the window, fbo is still 0 and the clears go
            // there.
            clearTargets(fbo, width, height);
            if (mode == BareFrame::TextureCopy)
                glBlitNamedFramebuffer(readFbo, 0, 0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                                       GL_LINEAR);
            SDL_GL_SwapWindow(window);
            // Waits for the frame to complete, so its work falls inside the measured span and does
            // not pile up into the next request.
            glFinish();
        }
        std::printf("%lld\n", static_cast<long long>(processNanoseconds() - start));
        std::fflush(stdout);
    }
    // The sprite objects are deleted through GL calls, so they must go while the context still
    // exists.
    sprites.reset();
    if (context) {
        // Names that were never created are 0, which the delete calls ignore, so no check of the
        // mode is needed.
        GLuint fbos[2] = {fbo, readFbo}, textures[2] = {colour, depth};
        glDeleteFramebuffers(2, fbos);
        glDeleteTextures(2, textures);
        SDL_GL_DeleteContext(context);
    }
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return context ? 0 : 1;
}

BareFrameProgram::BareFrameProgram(const char* program, const char* argument)
{
    // One socket is the child's input and output; a socket, so that writing to a child that
    // has ended fails instead of raising SIGPIPE.
    int ends[2];
    // Close-on-exec keeps the parent's end out of the child; a copy there would prevent the child
    // from ever seeing end of input. The duplicates made below lose that flag and survive.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy gone, recv reports the end once the child exits instead of blocking
    // forever.
    close(ends[1]);
    channel_ = ends[0];
}

BareFrameProgram::~BareFrameProgram()
{
    // Must come before the wait: the child leaves its loop only at end of input, so waiting first
    // would never return.
    if (channel_ >= 0) close(channel_);  // end of input ends the child
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

// Sends one count and blocks for one line, so calls must not overlap. Returns seconds, 2500000
// becoming 0.0025, or -1 if the child is not there, ended early or has no context.
double BareFrameProgram::drawFrames(int frames)
{
    if (pid_ <= 0 || frames <= 0) return -1;
    const std::string request = std::to_string(frames) + "\n";
    if (send(channel_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return -1;
    std::string answer;
    char c = 0;
    while (recv(channel_, &c, 1, 0) == 1 && c != '\n') answer += c;
    // Nothing before the end of the stream means that the child has gone.
    if (answer.empty()) return -1;
    const long long nanoseconds = std::atoll(answer.c_str());
    return nanoseconds < 0 ? -1 : double(nanoseconds) * 1e-9;
}

}  // namespace plat::d3d
