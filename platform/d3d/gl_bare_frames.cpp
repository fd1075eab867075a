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
#include <ctime>
#include <string>

extern char** environ;

namespace plat::d3d {

namespace {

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
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace

int serveBareFrames(BareFrame mode, int width, int height)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        window = SDL_CreateWindow("bare frames", 0, 0, width, height, SDL_WINDOW_OPENGL);
        if (window) context = SDL_GL_CreateContext(window);
    }
    if (context) SDL_GL_SetSwapInterval(0);
    // The device's way draws into a texture with its own depth and stencil target.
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
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        const int frames = std::atoi(line);
        if (frames <= 0) break;
        if (!context) {
            std::printf("-1\n");
            std::fflush(stdout);
            continue;
        }
        const int64_t start = processNanoseconds();
        for (int i = 0; i < frames; ++i) {
            clearTargets(fbo, width, height);
            if (mode == BareFrame::TextureCopy)
                glBlitNamedFramebuffer(readFbo, 0, 0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                                       GL_LINEAR);
            SDL_GL_SwapWindow(window);
            glFinish();
        }
        std::printf("%lld\n", static_cast<long long>(processNanoseconds() - start));
        std::fflush(stdout);
    }
    if (context) {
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
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    channel_ = ends[0];
}

BareFrameProgram::~BareFrameProgram()
{
    if (channel_ >= 0) close(channel_);  // end of input ends the child
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

double BareFrameProgram::drawFrames(int frames)
{
    if (pid_ <= 0 || frames <= 0) return -1;
    const std::string request = std::to_string(frames) + "\n";
    if (send(channel_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return -1;
    std::string answer;
    char c = 0;
    while (recv(channel_, &c, 1, 0) == 1 && c != '\n') answer += c;
    if (answer.empty()) return -1;
    const long long nanoseconds = std::atoll(answer.c_str());
    return nanoseconds < 0 ? -1 : double(nanoseconds) * 1e-9;
}

}  // namespace plat::d3d
