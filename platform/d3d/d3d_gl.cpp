// OpenGL back end of the Direct3D 9 stand-in. Every GL call runs on one
// executor thread that owns the context (resources are made and locked on
// several threads; a context lives on one). The window thread makes the
// context for the game window; the executor makes it current. Render-target row 0 is the top
// row: clip control is upper-left with depth 0..1, so surfaces keep Direct3D's
// row order and rectangles need no flipping until the picture reaches a window.
// The main window's back buffer is the window's own framebuffer while the two have the same
// size: what is drawn into it goes straight into the window (the lower-left origin and a
// viewport counted from the bottom turn it upright) and a present is a swap. Reads and copies
// from it read the window, bottom row first. A draw that needs more than the window has (a depth
// or stencil test, other targets at once) first copies the window's picture into the back
// buffer's texture, and the frame goes on there, presented with a copy as other frames are.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include "platform/d3d/d3d_gl_backend.h"
#include "platform/d3d/d3d_gl_shaders.h"
#include "platform/d3d/d3d_gl_textures.h"
#include "platform/d3d/d3d_null.h"
#include "platform/os/os.h"
#include "platform/win/win_backend.h"

namespace plat::d3d {

namespace {

constexpr GlFormat kGlFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {D3DFMT_A2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV},
    {D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    {D3DFMT_INTZ, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
};

NullFormatProfile glProfile()
{
    NullFormatProfile p = fullNullProfile();
    // No sRGB conversion on reads or writes: the renderer takes its own path.
    p.srgbRead.clear();
    p.srgbWrite.clear();
    // No INTZ: with it the renderer samples the primary depth while that depth
    // is the bound depth-stencil, a feedback loop GL leaves undefined. Without
    // it the renderer writes its own float depth target.
    std::erase(p.depthStencils, D3DFMT_INTZ);
    return p;
}

// Runs calls on the thread that owns the GL context, one at a time, in order.
class Executor {
public:
    Executor()
    {
        thread_ = std::thread([this] {
            os::setCurrentThreadName("d3d gl");
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (queue_.empty()) {
                    // SDL keeps error and storage buffers for threads it did not start.
                    SDL_TLSCleanup();
                    return;
                }
                Call call = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                call.call();
                lock.lock();
                ++done_;
                // Only a call someone waits for wakes the waiters, and with the lock free, so
                // none wakes only to sleep again or to block on it.
                if (call.waited) {
                    lock.unlock();
                    doneCv_.notify_all();
                    lock.lock();
                }
            }
        });
    }
    ~Executor()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        thread_.join();
    }
    // Runs the call on the executor and waits for it.
    void run(const std::function<void()>& call)
    {
        if (std::this_thread::get_id() == thread_.get_id()) {
            call();
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.push_back(Call{call, true});
        uint64_t ticket = ++queued_;
        lock.unlock();
        work_.notify_one();
        lock.lock();
        doneCv_.wait(lock, [&] { return done_ >= ticket; });
    }
    // Queues the call behind the earlier ones and returns at once; a later run()
    // returns only after it ran. On the executor it runs at once.
    void post(std::function<void()> call)
    {
        if (std::this_thread::get_id() == thread_.get_id()) {
            call();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(Call{std::move(call), false});
            ++queued_;
        }
        work_.notify_one();
    }

private:
    struct Call {
        std::function<void()> call;
        bool waited;  // queued by run(), whose caller waits for it
    };

    std::mutex mutex_;  // guards queue_, stop_, queued_, done_
    std::condition_variable work_;     // the executor waits for calls
    std::condition_variable doneCv_;  // callers of run() wait for theirs
    std::deque<Call> queue_;
    bool stop_ = false;
    uint64_t queued_ = 0;
    uint64_t done_ = 0;
    std::thread thread_;
};

constexpr GLuint kVertexConstantBinding = 0;
constexpr DWORD kMaxAnisotropy = 16;
constexpr GLuint kPixelConstantBinding = 1;
constexpr GLuint kFixupBinding = 2;

class GlBackend final : public Backend {
public:
    ~GlBackend() override
    {
        runChanging([this] {
            if (!current_) return;
            drawer_.close();
            shaders_.release();
            for (auto& entry : samplers_) glDeleteSamplers(1, &entry.second);
            GLuint buffers[3] = {vertexConstants_, pixelConstants_, fixup_};
            glDeleteBuffers(3, buffers);
            GLuint fbos[3] = {drawFbo_, readFbo_, blitFbo_};
            glDeleteFramebuffers(3, fbos);
            glDeleteVertexArrays(1, &vao_);
            win::makeGlCurrent(nullptr, context_);
        });
        // The window thread made the context; it deletes it too.
        win::deleteGlContext(context_);
    }

    HRESULT open(const D3DPRESENT_PARAMETERS& params) override
    {
        window_ = static_cast<SDL_Window*>(params.hDeviceWindow);
        if (!window_) {
            std::fprintf(stderr, "d3d gl: the device needs the game window to draw for\n");
            return D3DERR_INVALIDCALL;
        }
        context_ = win::createGlContext(window_);
        if (!context_) return D3DERR_NOTAVAILABLE;
        HRESULT hr = D3D_OK;
        runChanging([&] { hr = openContext(); });
        return hr;
    }

    bool keepsMemory(const D3DSurface& s) const override
    {
        return !(s.desc_.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
    }

    HRESULT createSurface(D3DSurface& s) override
    {
        // A NULL-format target has no storage: draws into it write depth only.
        if (keepsMemory(s) || s.desc_.Format == D3DFMT_NULL) return D3D_OK;
        const GlFormat* f = glFormat(s.desc_.Format);
        if (!f) return D3DERR_NOTAVAILABLE;
        HRESULT hr = D3D_OK;
        runChanging([&] {
            auto* surface = new GlSurface{nullptr, GLint(s.level_), -1, false};
            auto* container = dynamic_cast<D3DBaseTexture*>(s.container_);
            if (container) {
                // Levels and faces of one Direct3D texture share one GL texture.
                auto* texture = reinterpret_cast<GlTexture*>(container->backendHandle_);
                if (!texture) {
                    texture = new GlTexture;
                    bool cube = container->type_ == D3DRTYPE_CUBETEXTURE;
                    texture->target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
                    glCreateTextures(texture->target, 1, &texture->name);
                    // Level 0 of face 0 is made first, so this surface has the full size.
                    glTextureStorage2D(texture->name, GLsizei(container->levels_), f->internal,
                                       GLsizei(s.desc_.Width), GLsizei(s.desc_.Height));
                    glApplySwizzle(texture->name, s.desc_.Format);
                    container->backendHandle_ = reinterpret_cast<uintptr_t>(texture);
                }
                surface->texture = texture;
                if (texture->target == GL_TEXTURE_CUBE_MAP) surface->layer = GLint(s.face_);
            } else {
                surface->texture = new GlTexture;
                surface->ownsTexture = true;
                glCreateTextures(GL_TEXTURE_2D, 1, &surface->texture->name);
                glTextureStorage2D(surface->texture->name, 1, f->internal, GLsizei(s.desc_.Width),
                                   GLsizei(s.desc_.Height));
            }
            ++surface->texture->users;
            s.backendHandle_ = reinterpret_cast<uintptr_t>(surface);
            if (glGetError() != GL_NO_ERROR) hr = D3DERR_OUTOFVIDEOMEMORY;
        });
        return hr;
    }

    void destroySurface(D3DSurface& s) override
    {
        GlSurface* surface = glSurfaceOf(s);
        if (!surface) return;
        s.backendHandle_ = 0;
        runChanging([&] {
            if (&s == windowBack_) {
                windowBack_ = nullptr;
                direct_ = drawnDirect_ = shownDirect_ = false;
            }
            if (--surface->texture->users == 0) {
                glDeleteTextures(1, &surface->texture->name);
                if (!surface->ownsTexture)
                    if (auto* container = dynamic_cast<D3DBaseTexture*>(s.container_))
                        container->backendHandle_ = 0;
                delete surface->texture;
            }
            delete surface;
        });
    }

    void clear(const D3DDevice::State& state, const RECT& rect, DWORD flags, D3DCOLOR color, float z,
               DWORD stencil) override
    {
        // Nothing waits on a clear: it runs on the executor, ahead of every later call, while the
        // caller goes on. What it reads of the state is taken now.
        struct Targets {
            GlTargets bound;
            D3DFORMAT formats[kRenderTargetCount];
            bool depth;
            const D3DSurface* first;
            bool others;  // targets besides the first
        } t{glTargetsOf(state), {}, state.depth != nullptr, state.targets[0], false};
        for (UINT i = 0; i < kRenderTargetCount; ++i)
            t.formats[i] = state.targets[i] ? state.targets[i]->desc_.Format : D3DFMT_UNKNOWN;
        for (UINT i = 1; i < kRenderTargetCount; ++i) t.others = t.others || state.targets[i];
        exec_.post([this, t, rect, flags, color, z, stencil] {
            forgetState();
            bool window = false;
            if (t.first && t.first == windowBack_ && (flags & D3DCLEAR_TARGET)) {
                if (t.others) leaveDirect();
                window = direct_;
                written(window);
            }
            GlTargets bound = t.bound;
            if (window) {
                // The colour goes into the window; depth and stencil into the depth surface alone.
                bound.colour[0] = {};
                bound.buffers[0] = GL_NONE;
            }
            if (!window || t.depth) glBindTargets(drawFbo_, bound);
            // A clear writes every channel inside the rectangle, whatever the masks.
            glEnable(GL_SCISSOR_TEST);
            glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDepthMask(GL_TRUE);
            glStencilMask(0xFF);
            if (flags & D3DCLEAR_TARGET) {
                for (UINT i = 0; i < kRenderTargetCount; ++i) {
                    if (t.bound.buffers[i] == GL_NONE) continue;
                    GLfloat rgba[4] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                                       float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f};
                    D3DFORMAT format = t.formats[i];
                    if (format == D3DFMT_X8R8G8B8) rgba[3] = 1.0f;
                    if (format == D3DFMT_A8) rgba[0] = rgba[3];
                    if (window && i == 0) {
                        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
                        glScissor(rect.left, windowHeight_ - rect.bottom, rect.right - rect.left,
                                  rect.bottom - rect.top);
                        // The window takes a plain clear: the buffer-indexed one leaves Mesa's window
                        // framebuffer as it was.
                        glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
                        glClear(GL_COLOR_BUFFER_BIT);
                        if (t.depth) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
                        glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
                        continue;
                    }
                    glClearBufferfv(GL_COLOR, GLint(i), rgba);
                }
            }
            bool depth = (flags & D3DCLEAR_ZBUFFER) && t.depth, stencilToo = (flags & D3DCLEAR_STENCIL) && t.depth;
            if (depth && stencilToo) {
                glClearBufferfi(GL_DEPTH_STENCIL, 0, z, GLint(stencil & 0xFF));
            } else if (depth) {
                glClearBufferfv(GL_DEPTH, 0, &z);
            } else if (stencilToo) {
                GLint s = GLint(stencil & 0xFF);
                glClearBufferiv(GL_STENCIL, 0, &s);
            }
            glDisable(GL_SCISSOR_TEST);
        });
    }

    void stretchRect(D3DSurface& source, const RECT& sr, D3DSurface& dest, const RECT& dr,
                     D3DTEXTUREFILTERTYPE filter) override
    {
        runChanging([&] {
            // Within the back buffer the copy goes through its texture, as between two surfaces.
            if (&source == windowBack_ && &dest == windowBack_) leaveDirect();
            // The window's rows count from the bottom: rectangles in it are turned over.
            GLuint from = readFbo_;
            GLint sy0 = sr.top, sy1 = sr.bottom;
            if (const GLenum buffer = &source == windowBack_ ? windowHolding() : GL_NONE; buffer != GL_NONE) {
                from = 0;
                glNamedFramebufferReadBuffer(0, buffer);
                sy0 = windowHeight_ - sr.top;
                sy1 = windowHeight_ - sr.bottom;
            } else {
                glAttach(readFbo_, GL_COLOR_ATTACHMENT0, &source);
                glNamedFramebufferReadBuffer(readFbo_, GL_COLOR_ATTACHMENT0);
            }
            GLuint to = blitFbo();
            GLint dy0 = dr.top, dy1 = dr.bottom;
            if (&dest == windowBack_) written(direct_);
            if (&dest == windowBack_ && direct_) {
                to = 0;
                dy0 = windowHeight_ - dr.top;
                dy1 = windowHeight_ - dr.bottom;
            } else {
                glAttach(blitFbo_, GL_COLOR_ATTACHMENT0, &dest);
                glNamedFramebufferDrawBuffer(blitFbo_, GL_COLOR_ATTACHMENT0);
            }
            glBlitNamedFramebuffer(from, to, sr.left, sy0, sr.right, sy1, dr.left, dy0, dr.right, dy1,
                                   GL_COLOR_BUFFER_BIT, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        });
    }

    void readRenderTarget(D3DSurface& source, D3DSurface& dest) override
    {
        const GlFormat* f = glFormat(source.desc_.Format);
        const FormatInfo* info = formatInfo(source.desc_.Format);
        if (!f || !info || !info->bytesPerPixel) return;
        runChanging([&] {
            // A back buffer drawn straight into the window is read from there, bottom row first.
            const GLenum buffer = &source == windowBack_ ? windowHolding() : GL_NONE;
            const bool shown = buffer != GL_NONE;
            if (shown) {
                glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                glReadBuffer(buffer);
            } else {
                glAttach(readFbo_, GL_COLOR_ATTACHMENT0, &source);
                glNamedFramebufferReadBuffer(readFbo_, GL_COLOR_ATTACHMENT0);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
            }
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_ROW_LENGTH, dest.pitch_ / info->bytesPerPixel);
            glReadPixels(0, 0, GLsizei(source.desc_.Width), GLsizei(source.desc_.Height), f->dataFormat, f->dataType,
                         dest.memory_.data());
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            if (shown) {
                const size_t row = size_t(source.desc_.Width) * info->bytesPerPixel;
                uint8_t* bytes = dest.memory_.data();
                for (UINT top = 0, bottom = source.desc_.Height - 1; top < bottom; ++top, --bottom)
                    std::swap_ranges(bytes + size_t(top) * dest.pitch_, bytes + size_t(top) * dest.pitch_ + row,
                                     bytes + size_t(bottom) * dest.pitch_);
            }
        });
    }

    HRESULT present(D3DSwapChain& chain) override
    {
        runChanging([&] {
            auto* window = static_cast<SDL_Window*>(chain.params_.hDeviceWindow);
            GlSurface* back = chain.backBuffer_ ? glSurfaceOf(*chain.backBuffer_) : nullptr;
            // Another swap chain's window takes the context for its present.
            if (!window || !back || (window != window_ && !win::makeGlCurrent(window, context_))) {
                // Without a window (or with one made without OpenGL) the frame stays offscreen.
                if (window && back && !presentFailureReported_) {
                    presentFailureReported_ = true;
                    std::fprintf(stderr, "d3d gl: cannot present to the window: %s\n", SDL_GetError());
                }
                glFlush();
                return;
            }
            win::setGlSwapInterval(window, context_, chain.params_.PresentationInterval == D3DPRESENT_INTERVAL_ONE ? 1 : 0);
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(window, &w, &h);
            const D3DSURFACE_DESC& d = chain.backBuffer_->desc_;
            const bool main = window == window_, held = main && chain.backBuffer_ == windowBack_;
            bool copied = false;
            if (held && drawnDirect_) {
                shownDirect_ = true;
            } else if (held && shownDirect_) {
                // Nothing drawn since the window last showed the back buffer: its draw buffer still
                // holds it, and the swap shows it again.
            } else {
                glAttach(readFbo_, GL_COLOR_ATTACHMENT0, chain.backBuffer_);
                glNamedFramebufferReadBuffer(readFbo_, GL_COLOR_ATTACHMENT0);
                // The window's row 0 is its bottom row: the picture is turned upright here.
                glBlitNamedFramebuffer(readFbo_, 0, 0, 0, GLint(d.Width), GLint(d.Height), 0, h, w, 0,
                                       GL_COLOR_BUFFER_BIT, GL_LINEAR);
                copied = true;
            }
            win::swapGlWindow(window, context_);
            if (!main) {
                win::makeGlCurrent(window_, context_);
                return;
            }
            // The next frame draws straight into the window when the window is as large as the
            // back buffer and holds its channels.
            windowBack_ = chain.backBuffer_;
            windowHeight_ = GLint(d.Height);
            drawnDirect_ = false;
            direct_ = w == GLint(d.Width) && h == GLint(d.Height) &&
                      (d.Format == D3DFMT_X8R8G8B8 || (d.Format == D3DFMT_A8R8G8B8 && windowHasAlpha_));
            // Copied into a window of its own size, the back buffer is shown as it is.
            shownDirect_ = (shownDirect_ || copied) && direct_;
        });
        return D3D_OK;
    }

    HRESULT cooperativeLevel() override { return D3D_OK; }
    void deviceReset() override {}

    // The pair's program, the constants and samplers as it reads them (sampler slot n is texture unit n),
    // then the draw itself; a pair that does not link draws nothing. Units and the fix-up block are set
    // only where they differ from the last draw's.
    void draw(const DrawCall& call) override
    {
        exec_.run([&] {
            uint32_t shadowUnits = 0;
            if (!shaders_.useProgram(call.state->vertexShader, call.state->pixelShader, shadowUnits)) return;
            const GLint windowHeight = windowTargetOf(*call.state);
            uploadConstants(*call.state, windowHeight);
            for (UINT slot = 0; slot < kPixelSamplerCount + kVertexSamplerCount; ++slot) {
                D3DBaseTexture* texture = call.state->textures[slot];
                GlTexture* t = texture ? glTextureOf(*texture) : nullptr;
                const GLuint name = t ? t->name : 0;
                Unit& unit = units_[slot];
                if (!unit.known || unit.texture != name) {
                    glBindTextureUnit(slot, name);
                    unit.texture = name;
                    unit.known = true;
                }
                if (!t) continue;
                const DWORD(&states)[kSamplerStateCount] = call.state->samplerStates[slot];
                const bool compare = (shadowUnits >> slot) & 1;
                if (!unit.samplerKnown || unit.compare != compare ||
                    std::memcmp(unit.states, states, sizeof states) != 0) {
                    glBindSampler(slot, samplerFor(states, compare));
                    std::memcpy(unit.states, states, sizeof states);
                    unit.compare = compare;
                    unit.samplerKnown = true;
                }
            }
            drawer_.draw(call, drawFbo_, windowHeight);
        });
    }

    // The drawer keeps GL copies of vertex and index buffers.
    void bufferReleased(D3DBuffer& buffer) override
    {
        runChanging([&] { drawer_.forget(buffer); });
    }

    HRESULT createShader(D3DObject& shader, bool vertex, const std::string& blob) override
    {
        HRESULT hr = D3D_OK;
        runChanging([&] { hr = shaders_.create(shader, vertex, blob); });
        return hr;
    }

    void destroyShader(D3DObject& shader) override
    {
        runChanging([&] { shaders_.destroy(shader); });
    }

    // Levels written in memory reach GL at Unlock; the bytes are taken then.
    void surfaceUnlocked(D3DSurface& s) override
    {
        auto* container = dynamic_cast<D3DBaseTexture*>(s.container_);
        GlLevelUpload upload;
        if (!container || !keepsMemory(s) || !snapshotSurface(s, upload)) return;
        runChanging([&] { glUploadLevel(*container, upload); });
    }

    void volumeUnlocked(D3DVolumeTexture& texture, UINT level) override
    {
        GlLevelUpload upload;
        if (!snapshotVolume(texture, level, upload)) return;
        runChanging([&] { glUploadLevel(texture, upload); });
    }

    void textureReleased(D3DBaseTexture& texture) override
    {
        if (GlTexture* t = glTextureOf(texture); t && t->fromMemory)
            runChanging([&] { glReleaseMemoryTexture(texture); });
    }

    bool readTextureLevel(D3DBaseTexture& texture, UINT face, UINT level, std::vector<uint8_t>& bgra) override
    {
        bool read = false;
        runChanging([&] { read = glReadLevel(texture, face, level, bgra); });
        return read;
    }

    bool declarationTypeSupported(uint8_t type) const override { return type < D3DDECLTYPE_UNUSED; }

private:
    // Runs a call on the executor that may change GL state or delete objects the draws bound: the
    // next draw sets all of its state again.
    void runChanging(const std::function<void()>& call)
    {
        exec_.run([&] {
            forgetState();
            call();
        });
    }
    // The window's height when a draw with the state goes straight into the window, else 0. A
    // draw that needs the back buffer's texture (with a depth or stencil test, or other targets)
    // takes the window's picture into it first.
    GLint windowTargetOf(const D3DDevice::State& s)
    {
        if (!windowBack_ || s.targets[0] != windowBack_) return 0;
        bool alone = true;
        for (UINT i = 1; i < kRenderTargetCount; ++i) alone = alone && !s.targets[i];
        // Depth and stencil tests read the depth surface, which the window's framebuffer cannot hold.
        const DWORD* rs = s.renderStates;
        if (!alone || (s.depth && (rs[D3DRS_ZENABLE] || rs[D3DRS_STENCILENABLE]))) leaveDirect();
        written(direct_);
        return direct_ ? windowHeight_ : 0;
    }

    // The back buffer's colour is written, in the window or in its texture.
    void written(bool inWindow)
    {
        drawnDirect_ = drawnDirect_ || inWindow;
        shownDirect_ = false;
    }

    // The window's buffer that holds the back buffer's picture, GL_NONE when its texture does. A
    // swap leaves the picture in the window's draw buffer (llvmpipe's pbuffer has one buffer; its
    // X11 windows copy the back buffer out): reads after a present find it there.
    GLenum windowHolding() const { return drawnDirect_ || shownDirect_ ? windowBuffer_ : GL_NONE; }

    // The rest of the frame draws into the back buffer's texture, which takes what the window holds.
    void leaveDirect()
    {
        if (!direct_) return;
        if (const GLenum buffer = windowHolding(); buffer != GL_NONE) {
            const D3DSURFACE_DESC& d = windowBack_->desc_;
            glNamedFramebufferReadBuffer(0, buffer);
            glAttach(blitFbo(), GL_COLOR_ATTACHMENT0, windowBack_);
            glNamedFramebufferDrawBuffer(blitFbo_, GL_COLOR_ATTACHMENT0);
            glBlitNamedFramebuffer(0, blitFbo_, 0, 0, GLint(d.Width), GLint(d.Height), 0, GLint(d.Height),
                                   GLint(d.Width), 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        direct_ = drawnDirect_ = shownDirect_ = false;
        forgetState();
    }

    void forgetState()
    {
        drawer_.invalidate();
        shaders_.invalidate();
        for (Unit& unit : units_) unit.known = unit.samplerKnown = false;
    }

    // Takes the window's context on the executor and makes the objects every
    // draw and copy shares.
    HRESULT openContext()
    {
        if (!win::makeGlCurrent(window_, context_) || epoxy_gl_version() < 45) {
            std::fprintf(stderr, "d3d gl: no OpenGL 4.5 context: %s\n", SDL_GetError());
            win::makeGlCurrent(nullptr, context_);
            return D3DERR_NOTAVAILABLE;
        }
        current_ = true;
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        // The window's framebuffer: the buffer drawn into, and whether it keeps alpha.
        GLint buffer = GL_BACK, alpha = 0;
        glGetIntegerv(GL_DRAW_BUFFER, &buffer);
        windowBuffer_ = GLenum(buffer);
        const GLenum attachment = buffer == GL_BACK    ? GL_BACK_LEFT
                                  : buffer == GL_FRONT ? GL_FRONT_LEFT
                                                       : GLenum(buffer);
        glGetNamedFramebufferAttachmentParameteriv(0, attachment, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
        windowHasAlpha_ = alpha >= 8;
        glGetError();  // a window without that attachment says so as an error: no alpha
        drawer_.open();
        glCreateFramebuffers(1, &drawFbo_);
        glCreateFramebuffers(1, &readFbo_);
        glCreateVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        // Float constants: one std140 block per stage, and the per-draw fix-ups.
        glCreateBuffers(1, &vertexConstants_);
        glNamedBufferData(vertexConstants_, kVertexConstantCount * 16, nullptr, GL_DYNAMIC_DRAW);
        glCreateBuffers(1, &pixelConstants_);
        glNamedBufferData(pixelConstants_, kPixelConstantCount * 16, nullptr, GL_DYNAMIC_DRAW);
        glCreateBuffers(1, &fixup_);
        glNamedBufferData(fixup_, 32, nullptr, GL_DYNAMIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, kVertexConstantBinding, vertexConstants_);
        glBindBufferBase(GL_UNIFORM_BUFFER, kPixelConstantBinding, pixelConstants_);
        glBindBufferBase(GL_UNIFORM_BUFFER, kFixupBinding, fixup_);
        return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    // Copies and draws share the draw framebuffer; blits use their own so that
    // a copy never disturbs the targets the next draw expects.
    GLuint blitFbo()
    {
        if (!blitFbo_) glCreateFramebuffers(1, &blitFbo_);
        return blitFbo_;
    }

    void uploadConstants(const D3DDevice::State& s, GLint windowHeight)
    {
        shaders_.uploadConstants(s, vertexConstants_, pixelConstants_);
        // Direct3D 9 samples pixel centres at whole coordinates: move the geometry
        // right and down by just under half a pixel (63/64) so that edges round the same way.
        float fixup[8] = {63.0f / 64.0f / float(s.viewport.Width), -63.0f / 64.0f / float(s.viewport.Height), 0, 0,
                          float(s.renderStates[D3DRS_ALPHAREF] & 0xFF) / 255.0f,
                          float(s.renderStates[D3DRS_ALPHATESTENABLE] ? s.renderStates[D3DRS_ALPHAFUNC] : D3DCMP_ALWAYS),
                          float(windowHeight), 0};
        if (fixupKnown_ && std::memcmp(fixup, fixupShadow_, sizeof fixup) == 0) return;
        glNamedBufferSubData(fixup_, 0, sizeof fixup, fixup);
        std::memcpy(fixupShadow_, fixup, sizeof fixup);
        fixupKnown_ = true;
    }

    // One GL sampler object per distinct set of sampler states and depth
    // comparison. A depth texture read through a sampler2DShadow compares the
    // lookup's third coordinate with its depth (less-or-equal passes), and with
    // linear filtering blends the four nearest results (2 x 2 PCF); read through
    // a sampler2D it gives the raw depth. GL leaves the other pairings undefined.
    GLuint samplerFor(const DWORD (&states)[kSamplerStateCount], bool compare)
    {
        std::vector<DWORD> key(states, states + kSamplerStateCount);
        key.push_back(compare);
        auto it = samplers_.find(key);
        if (it != samplers_.end()) return it->second;
        GLuint sampler = 0;
        glCreateSamplers(1, &sampler);
        auto wrap = [](DWORD mode) -> GLint {
            switch (mode) {
            case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
            case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
            case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
            default: return GL_REPEAT;
            }
        };
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap(states[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap(states[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, wrap(states[D3DSAMP_ADDRESSW]));
        DWORD border = states[D3DSAMP_BORDERCOLOR];
        GLfloat rgba[4] = {float((border >> 16) & 0xFF) / 255.0f, float((border >> 8) & 0xFF) / 255.0f,
                           float(border & 0xFF) / 255.0f, float(border >> 24) / 255.0f};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, rgba);
        bool linearMin = states[D3DSAMP_MINFILTER] != D3DTEXF_POINT;
        DWORD mip = states[D3DSAMP_MIPFILTER];
        GLint minFilter = mip == D3DTEXF_NONE ? (linearMin ? GL_LINEAR : GL_NEAREST)
                          : mip == D3DTEXF_POINT ? (linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                                 : (linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            states[D3DSAMP_MAGFILTER] == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR);
        // Anisotropic filtering takes at most the device's maximum.
        if (states[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC)
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY,
                                float(std::clamp<DWORD>(states[D3DSAMP_MAXANISOTROPY], 1, kMaxAnisotropy)));
        if (compare) {
            glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
        samplers_[key] = sampler;
        return sampler;
    }

    Executor exec_;
    // The game window and its context: set by open before the executor uses them.
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;  // win::createGlContext's
    // Below: touched on the executor thread only.
    bool current_ = false;  // the context is current on the executor
    GLuint drawFbo_ = 0, readFbo_ = 0, blitFbo_ = 0, vao_ = 0;
    GLuint vertexConstants_ = 0, pixelConstants_ = 0, fixup_ = 0;
    std::map<std::vector<DWORD>, GLuint> samplers_;
    // The texture and sampler states of each unit as the last draw bound them.
    struct Unit {
        GLuint texture = 0;
        DWORD states[kSamplerStateCount] = {};
        bool compare = false;
        bool known = false;
        bool samplerKnown = false;
    };
    Unit units_[kPixelSamplerCount + kVertexSamplerCount];
    float fixupShadow_[8] = {};
    bool fixupKnown_ = false;
    GlDrawer drawer_;
    GlShaders shaders_;
    bool presentFailureReported_ = false;
    // The main window's back buffer (known from its first present) and its height.
    D3DSurface* windowBack_ = nullptr;
    GLint windowHeight_ = 0;
    bool direct_ = false;       // this frame draws straight into the window
    bool drawnDirect_ = false;  // and has drawn there: the window's draw buffer holds the back buffer
    bool shownDirect_ = false;  // the window shows the back buffer, presented from there and unchanged since
    bool windowHasAlpha_ = false;
    GLenum windowBuffer_ = GL_BACK;
};

}  // namespace

const GlFormat* glFormat(D3DFORMAT format)
{
    for (const GlFormat& f : kGlFormats)
        if (f.format == format) return &f;
    return nullptr;
}

GlAttachment glAttachmentOf(const D3DSurface* s)
{
    GlSurface* surface = s ? glSurfaceOf(*s) : nullptr;
    auto* container = s ? dynamic_cast<D3DBaseTexture*>(s->container_) : nullptr;
    GlTexture* memory = !surface && container ? glTextureOf(*container) : nullptr;
    if (memory && memory->target == GL_TEXTURE_CUBE_MAP)
        // A level written from memory, read by a copy.
        return {memory->name, GLint(s->level_), GLint(s->face_)};
    if (memory) return {memory->name, GLint(s->level_), -1};
    if (!surface) return {0, 0, -1};
    return {surface->texture->name, surface->level, surface->layer};
}

void glAttach(GLuint fbo, GLenum attachment, const GlAttachment& a)
{
    if (a.layer >= 0)
        glNamedFramebufferTextureLayer(fbo, attachment, a.texture, a.level, a.layer);
    else
        glNamedFramebufferTexture(fbo, attachment, a.texture, a.level);
}

void glAttach(GLuint fbo, GLenum attachment, const D3DSurface* s) { glAttach(fbo, attachment, glAttachmentOf(s)); }

GlTargets glTargetsOf(const D3DDevice::State& state)
{
    GlTargets t;
    for (UINT i = 0; i < kRenderTargetCount; ++i) {
        t.colour[i] = glAttachmentOf(state.targets[i]);
        // A target of the NULL format takes no colour: depth-only passes.
        t.buffers[i] = state.targets[i] && glSurfaceOf(*state.targets[i]) ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    }
    t.depth = glAttachmentOf(state.depth);
    return t;
}

void glBindTargets(GLuint fbo, const GlTargets& t)
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    for (UINT i = 0; i < kRenderTargetCount; ++i) glAttach(fbo, GL_COLOR_ATTACHMENT0 + i, t.colour[i]);
    glNamedFramebufferDrawBuffers(fbo, GLsizei(kRenderTargetCount), t.buffers);
    glAttach(fbo, GL_DEPTH_STENCIL_ATTACHMENT, t.depth);
}

void glBindTargets(GLuint fbo, const D3DDevice::State& state, GLenum (&buffers)[kRenderTargetCount])
{
    const GlTargets t = glTargetsOf(state);
    glBindTargets(fbo, t);
    std::copy(std::begin(t.buffers), std::end(t.buffers), buffers);
}

bool glFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
{
    static const NullFormatProfile profile = glProfile();
    const std::vector<D3DFORMAT>* list = &profile.textures;
    if (usage & D3DUSAGE_QUERY_SRGBREAD)
        list = &profile.srgbRead;
    else if (usage & D3DUSAGE_QUERY_SRGBWRITE)
        list = &profile.srgbWrite;
    else if (usage & D3DUSAGE_DEPTHSTENCIL)
        list = &profile.depthStencils;
    else if (usage & D3DUSAGE_RENDERTARGET)
        list = &profile.renderTargets;
    (void)type;
    return std::find(list->begin(), list->end(), format) != list->end();
}

void glCaps(D3DCAPS9* caps)
{
    *caps = {};
    caps->MaxAnisotropy = kMaxAnisotropy;
    caps->MaxVertexShader30InstructionSlots = 32768;
    caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
}

std::unique_ptr<Backend> makeGlBackend() { return std::make_unique<GlBackend>(); }

std::string glslOfShaderBlob(bool vertex, std::string_view blob)
{
    // The blob's first line is its "//!d3dsh" header; the body follows.
    size_t bodyStart = blob.find('\n');
    std::string_view body = bodyStart == std::string_view::npos ? std::string_view{} : blob.substr(bodyStart + 1);
    std::string s =
        "#version 450 core\n"
        "layout(std140, binding = 0) uniform d3d_VertexConstants { vec4 d3d_vc[256]; };\n"
        "layout(std140, binding = 1) uniform d3d_PixelConstants { vec4 d3d_pc[224]; };\n"
        "layout(std140, binding = 2) uniform d3d_Fixup { vec4 d3d_posFixup; vec4 d3d_alphaTest; };\n"
        "#define VC(n) d3d_vc[n]\n"
        "#define PC(n) d3d_pc[n]\n";
    if (vertex) {
        s += "layout(location = 0) in vec4 d3d_POSITION0;\n"
             "layout(location = 1) in vec4 d3d_BLENDWEIGHT0;\n"
             "layout(location = 2) in vec4 d3d_NORMAL0;\n"
             "layout(location = 3) in vec4 d3d_COLOR0;\n"
             "layout(location = 4) in vec4 d3d_TANGENT0;\n"
             "layout(location = 7) in vec4 d3d_BLENDINDICES0;\n"
             "layout(location = 8) in vec4 d3d_TEXCOORD0;\n"
             "layout(location = 9) in vec4 d3d_TEXCOORD1;\n"
             "layout(location = 10) in vec4 d3d_TEXCOORD2;\n"
             "layout(location = 11) in vec4 d3d_TEXCOORD3;\n"
             "#define main d3d_main\n";
        s += body;
        s += "\n#undef main\n"
             "void main()\n{\n    d3d_main();\n"
             "    gl_Position.xy += d3d_posFixup.xy * gl_Position.w;\n}\n";
    } else {
        s += "layout(location = 0) out vec4 d3d_COLOR0;\n"
             "layout(location = 1) out vec4 d3d_COLOR1;\n"
             "layout(location = 2) out vec4 d3d_COLOR2;\n"
             "layout(location = 3) out vec4 d3d_COLOR3;\n"
             "bool d3d_alphaPasses(float a)\n{\n"
             "    float r = d3d_alphaTest.x;\n"
             "    switch (int(d3d_alphaTest.y)) {\n"
             "    case 1: return false;\n    case 2: return a < r;\n    case 3: return a == r;\n"
             "    case 4: return a <= r;\n    case 5: return a > r;\n    case 6: return a != r;\n"
             "    case 7: return a >= r;\n    default: return true;\n    }\n}\n"
             // Pixel positions count rows from the top; in the window's framebuffer (whose
             // height the fix-up block holds) GL counts them from the bottom.
             "vec4 d3d_FragCoord;\n"
             "#define main d3d_main\n";
        std::string pixel(body);
        for (size_t at = 0; (at = pixel.find("gl_FragCoord", at)) != std::string::npos; at += 13)
            pixel.replace(at, 12, "d3d_FragCoord");
        s += pixel;
        s += "\n#undef main\n"
             "void main()\n{\n"
             "    d3d_FragCoord = gl_FragCoord;\n"
             "    if (d3d_alphaTest.z > 0.0) d3d_FragCoord.y = d3d_alphaTest.z - gl_FragCoord.y;\n"
             "    d3d_main();\n"
             "    if (!d3d_alphaPasses(d3d_COLOR0.a)) discard;\n}\n";
    }
    return s;
}

}  // namespace plat::d3d
