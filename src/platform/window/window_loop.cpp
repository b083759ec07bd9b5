#include "platform/window/window_loop.h"

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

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

// Takes the process id off a window that is never shown, so that whatever
// looks for the program's windows by its process finds only the real one.
void hide_from_process_search(GLFWwindow* w);

// Atlas builds run on a thread of their own, one at a time, so that no
// frame waits for one; a finished build is installed between two frames,
// and its end wakes the loop. With a second GL context that shares the
// window's textures, the thread also uploads the new texture (making a
// large texture takes a software GL longer than a frame); the UI thread
// then only swaps the atlas and the texture. Making that context takes a
// while: it is made when the loop first has nothing to do.
class AtlasBuilder {
public:
    AtlasBuilder(std::shared_ptr<RepaintHandle> wake, GLFWwindow* window)
        : wake_(std::move(wake)), window_(window) {}
    bool running() const { return worker_.running(); }
    // Starts the pending work, unless a build runs.
    void start(UiContext& ui) {
        if (worker_.running()) return;
        GLFWwindow* context = upload_context_;  // as it is now: the loop may make one meanwhile
        worker_.start(
            ui,
            [this, context](const AtlasResult& built) {
                if (context) texture_ = upload(context, built);
            },
            [wake = wake_] { wake->request_repaint(); });
    }
    // Installs a finished build and its texture; true when the atlas changed.
    // texture_made: the back end has made the first texture.
    bool finish(bool texture_made) {
        std::optional<AtlasResult> finished = worker_.take_finished();
        if (!finished) return false;
        const AtlasResult built = std::move(*finished);
        const GLuint texture = std::exchange(texture_, 0);
        if (!built.install) return false;
        built.install();
        ImGuiIO& io = ImGui::GetIO();
        if (!texture_made) {  // the back end's first frame uploads it
            if (texture) glDeleteTextures(1, &texture);
            return true;
        }
        if (texture) {
            if (shown_texture_) glDeleteTextures(1, &shown_texture_);
            else ImGui_ImplOpenGL3_DestroyFontsTexture();
            shown_texture_ = texture;
            io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(texture)));
        } else {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        io.Fonts->ClearTexData();  // the GL holds the pixels now
        return true;
    }

    // Makes the context for uploads, once: a hidden window whose context
    // shares the window's textures. Until then, or when the GL cannot make
    // one, textures are uploaded between two frames.
    void make_upload_context() {
        if (std::exchange(upload_context_tried_, true)) return;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHintString(GLFW_X11_CLASS_NAME, "atlas-upload");
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "atlas-upload");
        upload_context_ = glfwCreateWindow(1, 1, "", nullptr, window_);
        if (upload_context_) hide_from_process_search(upload_context_);
    }

private:
    static GLuint upload(GLFWwindow* context, const AtlasResult& built) {
        if (!built.rgba || built.width <= 0 || built.height <= 0) return 0;
        glfwMakeContextCurrent(context);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, built.width, built.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     built.rgba);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();  // whole before the window's context draws with it
        glfwMakeContextCurrent(nullptr);
        return texture;
    }

    std::shared_ptr<RepaintHandle> wake_;
    GLFWwindow* window_;
    GLFWwindow* upload_context_ = nullptr;
    bool upload_context_tried_ = false;
    GLuint texture_ = 0;        // uploaded by the worker for the build under way
    GLuint shown_texture_ = 0;  // ours, in use; 0 while the back end's is
    AtlasWorker worker_;        // last: its thread is waited for before the rest goes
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
            if (std::function<void()> work = ui.take_atlas_work()) work();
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
            if (std::function<void()> work = ui.take_atlas_work()) work();
        }
    }
    glfwShowWindow(window);

    AtlasBuilder atlas(handle, window);
    bool texture_made = false;  // the back end makes the first one in the first frame
    std::optional<ScreenshotHandler> shot;  // asked in the previous frame
    int frames_owed = 2;  // the first frames settle the layout
    while (!glfwWindowShouldClose(window)) {
        // A finished atlas is swapped in and uploaded; asked work starts.
        if (atlas.finish(texture_made)) frames_owed = std::max(frames_owed, 1);
        atlas.start(ui);
        const Instant now = steady_now();
        std::optional<Instant> deadline = ui.repaint_deadline();
        const bool due = deadline && *deadline <= now;
        bool asked = handle->take_request();
        const bool busy = frames_owed > 0 || due || asked || !loop_state.keys.empty();
        if (!busy) atlas.make_upload_context();  // the first time nothing else is to do
        if (busy) {
            glfwPollEvents();
        } else if (deadline) {
            double wait = std::chrono::duration<double>(*deadline - now).count();
            glfwWaitEventsTimeout(std::max(wait, 0.0005));
        } else {
            glfwWaitEvents();
        }
        asked = handle->take_request() || asked;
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
        if (!texture_made) {
            texture_made = true;
            io.Fonts->ClearTexData();  // uploaded by the back end's first frame
        }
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
        const bool atlas_settled = !atlas.running() && !ui.atlas_work_pending();
        if (shot && atlas_settled) {
            RgbaImage image = read_frame_buffer(fbw, fbh);
            (*std::exchange(shot, std::nullopt))(image);
        }
        if (!shot) shot = ui.take_screenshot_request();
        glfwSwapBuffers(window);
    }

    app->on_exit();
    handle->shut_down();
    // Jobs may still run: the caller ends the process without tearing down
    // what they might touch.
    return 0;
}

}  // namespace vel

// Xlib's macros (None, Bool, Status...) stay out of the code above.
#include <X11/Xlib.h>

// GLFW's own declarations of these two; its native header would also need
// the XRandR headers, which nothing else here uses.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace vel {
namespace {

void hide_from_process_search(GLFWwindow* w) {
    Display* display = glfwGetX11Display();
    const Window window = glfwGetX11Window(w);
    if (!display || !window) return;
    XDeleteProperty(display, window, XInternAtom(display, "_NET_WM_PID", False));
}

}  // namespace
}  // namespace vel
