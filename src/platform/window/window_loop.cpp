#include "platform/window/window_loop.h"

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/close_signals.h"
#include "platform/cups.h"
#include "platform/whole_file.h"
#include "platform/window/atlas_worker.h"
#include "platform/window/key_queue.h"

namespace vel {

namespace {

// What the loop's own callbacks note between two frames.
struct LoopState {
    UiContext* ui = nullptr;
    bool input = false;
    KeyQueue keys;
};

LoopState* state_of(GLFWwindow* w) { return static_cast<LoopState*>(glfwGetWindowUserPointer(w)); }

void note_input(GLFWwindow* w) {
    if (LoopState* s = state_of(w)) s->input = true;
}

void install_callbacks(GLFWwindow* w) {
    // Buttons go to the queue, with the place of the pointer as the moves
    // came: the back end, which chains these, would show a click between
    // two frames where the pointer is at the next frame, and two as one.
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int) {
        if (LoopState* s = state_of(win)) s->keys.push_button(button, action == GLFW_PRESS);
        note_input(win);
    });
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
        if (LoopState* s = state_of(win)) s->keys.push_pointer(float(x), float(y));
        note_input(win);
    });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double, double) { note_input(win); });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int) { note_input(win); });
    glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int, int) { note_input(win); });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { note_input(win); });
    glfwSetDropCallback(w, [](GLFWwindow* win, int count, const char** paths) {
        if (LoopState* s = state_of(win)) {
            for (int i = 0; i < count; ++i) s->ui->add_dropped_path(paths[i]);
            s->input = true;
        }
    });
}

// Keys, characters and focus changes go to the queue, not to the toolkit's
// back end, which would write them into the toolkit's state at once (a loss
// of focus would then release a key pressed just before it, unseen).
// Installed after the back end, in place of its key, character and focus
// callbacks (it chains none before them).
void install_keyboard_callbacks(GLFWwindow* w) {
    glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int, int action, int) {
        LoopState* s = state_of(win);
        if (!s) return;
        // GLFW's repeat is a press of a key that is down, which the queue
        // takes for a repeat.
        s->keys.push(key, action != GLFW_RELEASE);
        s->input = true;
    });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned codepoint) {
        LoopState* s = state_of(win);
        if (!s) return;
        s->keys.push_char(codepoint);
        s->input = true;
    });
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
        LoopState* s = state_of(win);
        if (!s) return;
        s->keys.push_focus(focused != 0);
        s->input = true;
    });
}

// Font atlas work between two frames. The work the frames ask for is built
// on the worker's thread, one build at a time. The built atlas is uploaded
// from this thread into a texture made at its full size, a strip of a few
// MiB per pass of the loop, so that no frame waits long for a large one, and
// takes the place of the context's atlas once its last strip is in. Owns
// the texture of the context's atlas, the first one too: the back end makes
// that one with its device objects and deletes it only when shut down,
// which this program never does.
class AtlasUploader {
public:
    explicit AtlasUploader(std::shared_ptr<RepaintHandle> wake)
        : wake_(std::move(wake)), shown_(GLuint(reinterpret_cast<intptr_t>(ImGui::GetIO().Fonts->TexID))) {}

    // A build runs, or a built atlas is still being uploaded.
    bool busy() const { return worker_.running() || uploading(); }
    bool uploading() const { return bool(built_.atlas); }

    // One pass between two frames: takes a finished build, uploads the next
    // strip, swaps the atlas in once it is whole, and starts the work asked
    // since when nothing is under way. True when the atlas changed.
    bool step(UiContext& ui) {
        bool changed = false;
        if (!uploading()) take_finished(ui);
        if (uploading()) changed = upload_strip(ui);
        if (!busy()) worker_.start(ui, [wake = wake_] { wake->request_repaint(); });
        return changed;
    }

    // The process is about to end: a build under way is not waited for.
    void leave() { worker_.leave(); }

private:
    // The share of an atlas uploaded in one pass.
    static constexpr size_t kStripBytes = size_t(4) << 20;

    void take_finished(UiContext& ui) {
        std::optional<BuiltAtlas> finished = worker_.take_finished();
        if (!finished) return;
        const ImFontAtlas* atlas = finished->atlas.get();
        if (!atlas || atlas->TexWidth <= 0 || atlas->TexHeight <= 0 || !atlas->TexPixelsAlpha8) {
            // Out of memory, or no pixels to show: its maker asks again.
            finished->atlas.reset();
            ui.install_atlas(std::move(*finished));
            return;
        }
        // Errors left by earlier calls are not this texture's.
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
        }
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, atlas->TexWidth, atlas->TexHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        const bool allocated = glGetError() == GL_NO_ERROR;
        glBindTexture(GL_TEXTURE_2D, 0);
        if (!allocated) {
            // The GL has no room for it: the atlas drawn now and its texture
            // stay, and the build is dropped. What it was to hold comes back
            // with the next build asked for.
            glDeleteTextures(1, &texture);
            return;
        }
        built_ = std::move(*finished);
        filling_ = texture;
        rows_in_ = 0;
    }

    // Uploads the next strip, its alpha bytes widened to white RGBA as the
    // toolkit's back end draws them; once the last is in, swaps the atlas
    // in. True when it did.
    bool upload_strip(UiContext& ui) {
        const ImFontAtlas& atlas = *built_.atlas;
        const int width = atlas.TexWidth;
        const int rows = std::min(atlas.TexHeight - rows_in_, std::max(1, int(kStripBytes / (size_t(width) * 4))));
        strip_.resize(size_t(width) * size_t(rows));
        const unsigned char* alpha = atlas.TexPixelsAlpha8 + size_t(rows_in_) * size_t(width);
        for (size_t i = 0; i < strip_.size(); ++i) strip_[i] = IM_COL32(255, 255, 255, alpha[i]);
        glBindTexture(GL_TEXTURE_2D, filling_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, rows_in_, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, strip_.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        rows_in_ += rows;
        if (rows_in_ < atlas.TexHeight) return false;
        // The last frame drew with the old texture; its commands are in
        // the GL's hands, which frees the texture once they are done.
        const GLuint old = std::exchange(shown_, std::exchange(filling_, 0));
        ui.install_atlas(std::move(built_));
        built_ = {};
        ImFontAtlas& installed = *ImGui::GetIO().Fonts;
        installed.SetTexID(reinterpret_cast<ImTextureID>(intptr_t(shown_)));
        installed.ClearTexData();  // the GL holds the pixels now
        if (old) glDeleteTextures(1, &old);
        return true;
    }

    std::shared_ptr<RepaintHandle> wake_;
    GLuint shown_;         // the texture of the context's atlas
    BuiltAtlas built_;     // being uploaded into `filling_`
    GLuint filling_ = 0;
    int rows_in_ = 0;      // rows of `built_` uploaded so far
    std::vector<ImU32> strip_;  // the RGBA of one strip
    AtlasWorker worker_;  // last: its thread is waited for before the rest goes
};

std::string glfw_error_text() {
    const char* description = nullptr;
    glfwGetError(&description);
    return description ? description : "the window could not be created";
}

void centre_on_primary(GLFWwindow* w, int width, int height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return;
    int x = 0, y = 0, mw = 0, mh = 0;
    glfwGetMonitorWorkarea(monitor, &x, &y, &mw, &mh);
    if (mw <= 0 || mh <= 0) return;
    glfwSetWindowPos(w, x + (mw - width) / 2, y + (mh - height) / 2);
}

}  // namespace

RgbaImage read_frame_buffer(int width, int height) {
    RgbaImage img;
    if (width <= 0 || height <= 0) return img;
    img.width = uint32_t(width);
    img.height = uint32_t(height);
    std::vector<uint8_t> raw(size_t(width) * size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    img.pixels.resize(raw.size());
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y)  // GL rows go upwards
        std::memcpy(img.pixels.data() + size_t(y) * row, raw.data() + size_t(height - 1 - y) * row,
                    row);
    return img;
}

int run_window(const WindowOptions& options, const WindowAppCreator& creator) {
    // The toolkit's context, the application and its first font atlas are
    // made on a second thread while the window and its GL context are
    // created: both take long, and neither needs the other. Repaints asked
    // before GLFW is ready only set the flag; the first frames come anyway.
    auto glfw_ready = std::make_shared<std::atomic<bool>>(false);
    auto handle = std::make_shared<RepaintHandle>([glfw_ready] {
        if (glfw_ready->load()) glfwPostEmptyEvent();
    });
    // SIGTERM, SIGINT and SIGHUP close the window as its close button does,
    // with the same save. Taken before any other thread starts, so that
    // every thread of the window leaves them to this one.
    auto close_asked = std::make_shared<std::atomic<bool>>(false);
    std::optional<CloseSignals> close_signals;
    if (options.close_on_signals)
        close_signals.emplace([close_asked, handle](int) {
            close_asked->store(true);
            handle->request_repaint();
        });
    UiContext ui(steady_now, handle);
    std::unique_ptr<WindowApp> app;
    std::exception_ptr failure;
    std::thread maker([&] {
        try {
            IMGUI_CHECKVERSION();
            ImGui::CreateContext();
            ImGuiIO& io = ImGui::GetIO();
            io.IniFilename = nullptr;
            io.LogFilename = nullptr;
            io.ConfigInputTextCursorBlink = false;
            app = creator(ui);
            ui.build_atlas_now();
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Whatever happens on this thread, the maker is waited for.
    auto made = [&] {
        if (maker.joinable()) maker.join();
        if (failure) std::rethrow_exception(failure);
    };
    // A start that fails: no job may wake GLFW once it is gone, so the
    // handle is shut down before GLFW is terminated; the framework's message
    // comes first, and a failure of the creator is told after it.
    auto fail = [&](const std::string& text, bool terminate) {
        handle->shut_down();
        if (terminate) glfwTerminate();
        std::fprintf(stderr, "Error: %s\n", text.c_str());
        std::fflush(stderr);
        try {
            made();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Error: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Error: the application could not be built\n");
        }
        app.reset();
        ImGui::DestroyContext();
        return 1;
    };

    if (!glfwInit()) return fail(glfw_error_text(), false);
    glfw_ready->store(true);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
    if (options.background) {
        glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
        glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    }
    GLFWwindow* window =
        glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!window) {
        return fail(glfw_error_text(), true);
    }
    glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    centre_on_primary(window, options.width, options.height);
    if (options.icon.width > 0) {
        GLFWimage icon{int(options.icon.width), int(options.icon.height),
                       const_cast<unsigned char*>(options.icon.pixels.data())};
        glfwSetWindowIcon(window, 1, &icon);
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    LoopState loop_state{&ui, true, {}};
    glfwSetWindowUserPointer(window, &loop_state);
    install_callbacks(window);

    made();
    ImGuiIO& io = ImGui::GetIO();
    // The toolkit's backend chains the callbacks installed above.
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 130")) {
        glfwDestroyWindow(window);
        return fail("OpenGL 3 is not available", true);
    }
    install_keyboard_callbacks(window);
    // The atlas stays within the largest texture this GL takes; the first
    // one, made before the GL was there, is made again if it does not fit.
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    if (max_texture > 0) {
        const bool smaller = max_texture < ui.max_texture_size();
        ui.set_max_texture_size(max_texture);
        if (smaller && (io.Fonts->TexWidth > max_texture || io.Fonts->TexHeight > max_texture)) {
            ui.redo_atlas_work();
            ui.build_atlas_now();
        }
    }
    // The first atlas's texture, before the first frame.
    if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
        glfwDestroyWindow(window);
        return fail("OpenGL 3 is not available", true);
    }
    io.Fonts->ClearTexData();  // the GL holds the pixels now
    glfwShowWindow(window);

    AtlasUploader atlas(handle);
    std::optional<ScreenshotHandler> shot;  // asked in the previous frame
    int frames_owed = 2;  // the first frames settle the layout
    // A close lets the input that came before it act first: frames run
    // while the queue holds some, a bounded number of them.
    int closing_frames = 0;
    constexpr int kMaxClosingFrames = 64;
    while (!glfwWindowShouldClose(window) ||
           (!loop_state.keys.empty() && closing_frames++ < kMaxClosingFrames)) {
        // Atlas work, a piece per pass: a finished build is uploaded strip
        // by strip and swapped in; asked work starts.
        if (atlas.step(ui)) frames_owed = std::max(frames_owed, 1);
        const Instant now = steady_now();
        std::optional<Instant> deadline = ui.repaint_deadline();
        const bool due = deadline && *deadline <= now;
        bool asked = handle->take_request();
        const bool busy =
            frames_owed > 0 || due || asked || !loop_state.keys.empty() || atlas.uploading();
        if (busy) {
            glfwPollEvents();
        } else if (deadline) {
            double wait = std::chrono::duration<double>(*deadline - now).count();
            glfwWaitEventsTimeout(std::max(wait, 0.0005));
        } else {
            glfwWaitEvents();
        }
        asked = handle->take_request() || asked;
        if (close_asked->load()) glfwSetWindowShouldClose(window, GLFW_TRUE);
        const bool input = std::exchange(loop_state.input, false);
        deadline = ui.repaint_deadline();
        const bool due_now = deadline && *deadline <= steady_now();
        // Input held back from the last frame is a cause of its own.
        const bool cause = input || asked || due_now || !loop_state.keys.empty();
        if (!cause && frames_owed == 0) continue;
        // The toolkit settles a new window or popup one or two frames late:
        // every frame with a cause is followed by two more.
        frames_owed = cause ? 2 : frames_owed - 1;

        ui.begin_frame();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        loop_state.keys.hand_to(io);
        if (io.DeltaTime <= 0.0f) io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        app->update(ui);
        ImGui::Render();
        int fbw = 0, fbh = 0;
        glfwGetFramebufferSize(window, &fbw, &fbh);
        glViewport(0, 0, fbw, fbh);
        glClearColor(0.745f, 0.784f, 0.765f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // A capture asked in a frame is taken of the frame after it, once
        // the atlas holds what the frame shows.
        const bool atlas_settled = !atlas.busy() && !ui.atlas_work_pending();
        if (shot && atlas_settled) {
            RgbaImage image = read_frame_buffer(fbw, fbh);
            (*std::exchange(shot, std::nullopt))(image);
        }
        if (!shot) shot = ui.take_screenshot_request();
        glfwSwapBuffers(window);
    }

    // The window goes at once, and an atlas build under way is not waited
    // for: the process ends. The choices are saved first: what comes after
    // may wait for seconds (a print server that does not answer), and a
    // second signal once CloseSignals' grace has passed ends the process
    // wherever it stands. Then its dialogs go, and so does a print whose
    // document is still being sent (cancelled in the queue).
    glfwHideWindow(window);
    atlas.leave();
    app->on_exit();
    end_dialogs();
    cups::end_jobs();
    handle->shut_down();
    // A file being written in place is finished first (cut off, it would
    // hold the new bytes and then the old ones); a signal that comes once
    // CloseSignals' grace has passed since the first still ends the process
    // at once.
    end_writes_in_place();
    // Jobs may still run: the caller ends the process without tearing down
    // what they might touch.
    return 0;
}

}  // namespace vel
