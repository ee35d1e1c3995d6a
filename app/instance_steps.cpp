#include "app/instance_steps.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "app/engine_view_impl.h"
#include "app/settings_actions.h"
#include "app/window_messages.h"
#include "core/host/host_interface.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/layout_params.h"
#include "params/list_mutex.h"
#include "params/registry_ids.h"
#include "params/settings_file.h"
#include "platform/gui/x11_pointer.h"
#include "platform/log/error_state.h"
#include "platform/threads/affinity.h"
#include "platform/threads/crash_guard.h"
#include "platform/threads/steady_ns.h"
#include "presets/binding/core_preset_target.h"
#include "presets/preset_application.h"
#include "presets/preset_menu.h"
#include "ui/frame/refresh.h"
#include "ui/skin/skin_store.h"
#include "ui/window/about_window.h"
#include "ui/window/file_dialog.h"
#include "ui/window/pointer.h"
#include "ui/window/tray.h"

namespace brevant {

namespace {

constexpr int kResetKindPreset = 4;
constexpr int32_t kIdDeclipperEnabled = 351;
constexpr int32_t kIdRavodudUrudezorEnabled = 2176;
constexpr int32_t kIdFinalLimiterPreAmp = 107;
constexpr float kFirstStartPreAmp = 0.8f;

void report(const std::string& text) {
    set_last_message_text(text.c_str());
    flag_error();
}

// Neither the file nor the ".bak" a load would read in its place exists.
bool noSettingsFile(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 || errno != ENOENT) return false;
    return ::stat((fileBehindLinks(name) + ".bak").c_str(), &st) != 0 && errno == ENOENT;
}

// The folders above `file`, made (mode 0700) where missing.
void makeFolderOf(const std::string& file) {
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        (void)::mkdir(file.substr(0, slash).c_str(), 0700);
}

constexpr int32_t kIdExceptionWarning = 10648;
constexpr int32_t kIdSmallWarning = 10418;
constexpr int32_t kIdCloseWarning = 10609;
// The engine's copy of "Don't show warning on close" among the answers.
constexpr size_t kCloseAnswer = 11;
constexpr int kListWaitMs = 1000;
// The window threads' place in the core's CPU placement table.
constexpr size_t kGuiPlace = 61;
// closeWindows waits this long for a refresh to end.
constexpr int kPaintWaitMs = 1000;

}  // namespace

// The block interface's refresh credit, for the display thread; the host
// interface detaches itself when it goes.
class RefreshCredit {
public:
    void attach(HostInterface* host) {
        const std::lock_guard<std::mutex> lock(m_);
        host_ = host;
    }
    void take() {
        const std::lock_guard<std::mutex> lock(m_);
        if (host_ != nullptr) host_->takeRefreshCredit();
    }
    bool takePoll() {
        const std::lock_guard<std::mutex> lock(m_);
        return host_ != nullptr && host_->takePollRequest();
    }
    bool audioSeen() {
        const std::lock_guard<std::mutex> lock(m_);
        return host_ != nullptr && host_->audioSeen();
    }

private:
    std::mutex m_;
    HostInterface* host_ = nullptr;
};

// The main window's pointer on the window thread: its presses, moves and
// wheel go to the element actions, then every event to the next handler.
class InstancePointer final : public ui::WindowEventHandler, public ui::PointerHost {
public:
    InstancePointer(AppInstance& app, ui::InstanceWindows& windows, const FlavourSteps& steps,
                    ui::GuiState& gui, ui::FrameState& frame, ui::DisplayThread& display,
                    ui::HoverTimer& timer, ui::WindowEventHandler* next)
        : app_(app),
          view_(app),
          windows_(windows),
          steps_(steps),
          frame_(frame),
          display_(display),
          timer_(timer),
          next_(next),
          handler_(*this, gui.helpTexts, frame) {
        // Load and Save ask for the file in a dialog of the window's own, from the home folder.
        actions_.setChooser([this](bool save, std::string& path) {
            gui::X11Connection* connection = windows_.connection();
            const char* home = std::getenv("HOME");
            return connection != nullptr &&
                   ui::runFileDialog(*connection,
                                     save ? ui::FileDialog::Mode::kSave : ui::FileDialog::Mode::kOpen,
                                     home != nullptr ? home : "/", path);
        });
    }

    ui::PointerHandler& handler() { return handler_; }

    void onWindowEvent(const gui::WindowEvent& e) override {
        using K = gui::WindowEvent::Kind;
        const bool pointer = e.kind == K::motion || e.kind == K::leave || e.kind == K::buttonPress ||
                             e.kind == K::buttonRelease || e.kind == K::wheel || e.kind == K::touchBegin;
        if (pointer && app_.params() != nullptr && follow(e.window) && !x11_->movedBeforeLastWarp(e) &&
            handler_.onMouse(e, frame_, *app_.params(), view_))
            display_.wake(false);
        if (next_ != nullptr) next_->onWindowEvent(e);
    }

    // PointerHost
    int64_t nowMs() override { return steadyNs() / 1000000; }
    int32_t clientHeight() override {
        int32_t w = 0, h = 0;
        steps_.clientSize(w, h);
        return h;
    }
    bool pointerPosition(int32_t& x, int32_t& y) override { return x11_ && x11_->position(x, y); }
    void warpPointer(int32_t x, int32_t y) override {
        if (x11_) x11_->warp(x, y);
    }
    void setCursor(int32_t id) override {
        if (x11_) x11_->setCursor(id);
    }
    void capture(bool on) override {
        if (x11_) (void)x11_->grab(on);
    }
    void wakeDisplay() override { display_.wake(false); }
    void pokeHoverTimer() override { timer_.poke(); }
    ui::SettingsActionHost* settingsActions() override { return &actions_; }

private:
    // Events of the main window only; the pointer of a main window made
    // again is made again.
    bool follow(unsigned long id) {
        gui::X11Window* main = windows_.main();
        if (main == nullptr || id != main->id()) return false;
        if (!x11_ || x11Id_ != id) {
            x11_.reset();
            x11_ = std::make_unique<gui::X11Pointer>(*windows_.connection(), *main);
            x11Id_ = id;
        }
        return true;
    }

    AppInstance& app_;
    AppEngineView view_;
    ui::InstanceWindows& windows_;
    const FlavourSteps& steps_;
    ui::FrameState& frame_;
    ui::DisplayThread& display_;
    ui::HoverTimer& timer_;
    ui::WindowEventHandler* next_;
    ui::PointerHandler handler_;
    std::unique_ptr<gui::X11Pointer> x11_;
    unsigned long x11Id_ = 0;
    AppSettingsActions actions_{app_};
};

// The instance's refreshes: frames painted into the main window's frame and
// copied to it through a display connection of the thread's own.  Owns what
// a display thread left running at the stop still reads.
class InstancePainter final : public ui::DisplayPainter {
public:
    InstancePainter(AppInstance& app, std::shared_ptr<RefreshCredit> credit, PWarning* warning,
                    const Relaxed<int64_t>* placement, std::function<void()> hook,
                    std::shared_ptr<ui::BasicWindowEvents> events)
        : app_(app),
          view_(app),
          credit_(std::move(credit)),
          warning_(warning),
          placement_(placement),
          hook_(std::move(hook)),
          events_(std::move(events)) {}

    // On the instance's thread, before the thread starts.
    void setDisplay(std::unique_ptr<gui::X11Connection> connection, ui::GuiState* gui,
                    std::shared_ptr<ui::FrameState> frame) {
        connection_ = std::move(connection);
        gui_ = gui;
        frame_ = std::move(frame);
    }
    // On the instance's thread, before the thread starts: the About window
    // and the picture state it is painted through.
    void setAboutWindow(unsigned long id, std::unique_ptr<ui::GuiState> gui) {
        aboutId_ = id;
        aboutGui_ = std::move(gui);
    }
    // Any thread: the About window shows (its picture is painted at the next
    // refresh) or not.
    void showAbout(bool shown) {
        aboutShown_.store(shown, std::memory_order_release);
        if (shown) aboutDue_.store(true, std::memory_order_release);
    }
    bool aboutShown() const { return aboutShown_.load(std::memory_order_acquire); }
    void repaintAbout() { aboutDue_.store(true, std::memory_order_release); }
    // Any thread: the window the frames go to (0: none).
    void setMainWindow(unsigned long id) { mainId_.store(id, std::memory_order_release); }
    void setReady(bool ready) { ready_.store(ready, std::memory_order_release); }
    bool ready() const { return ready_.load(std::memory_order_acquire); }

    bool active() override { return static_cast<bool>(hook_) || shown(); }
    void clientSize(int32_t& width, int32_t& height) override {
        width = events_ ? events_->clientWidth() : 0;
        height = events_ ? events_->clientHeight() : 0;
    }
    void paintFrame(bool force) override {
        if (shown()) paintWindow(force);
        if (aboutShown() && (aboutDue_.exchange(false, std::memory_order_acq_rel) || force)) paintAbout();
        if (hook_) hook_();
    }
    void refreshTaken() override { credit_->take(); }
    // Hidden to the tray: the icon's picture with the IN and OUT meters
    // once audio was seen, into the icon window through this thread's
    // connection.
    void paintTray() override {
        const unsigned long icon = trayId_.load(std::memory_order_acquire);
        ParamList* list = app_.params();
        if (icon == 0 || !ready() || !connection_ || list == nullptr) return;
        ProcessorCore* core = app_.core();
        const float frameStep = core != nullptr ? core->config.externalDelay.load() : 0.0f;
        const float rate = core != nullptr ? core->config.refreshSpeed.load() : 1.0f;
        const auto* warning = dynamic_cast<const PWarningMini*>(list->find(kIdSmallWarning));
        ui::TrayMeters meters;
        const bool audio = credit_->audioSeen();
        if (audio) ui::readTrayMeters(*list, frameStep, rate, meters);
        ui::TrayPixels px{};
        ui::drawTrayPicture(px, view_.bypass(), warning != nullptr && warning->hasText(),
                            audio ? &meters : nullptr);
        (void)ui::paintTrayWindow(connection_->display(), icon, px);
    }
    // Any thread: the tray icon's window (0: none).
    void setTrayWindow(unsigned long id) { trayId_.store(id, std::memory_order_release); }
    bool takePollRequest() override { return credit_->takePoll(); }
    // The window thread looks at the polled settings file.
    void poll() override {
        const unsigned long id = mainId_.load(std::memory_order_acquire);
        if (connection_ && id != 0) connection_->sendClientMessage(id, ui::kTagType, ui::kTagPoll, 0);
    }
    // A system call only when the setting changed.
    void placeThread() override {
        if (placement_ != nullptr) (void)apply_thread_affinity(site_, placement_->load());
    }
    void showWarning(const char* text) override {
        if (warning_ == nullptr) return;
        warning_->setText(text);
        warning_->show(true);
    }
    void logRecord(const char* text) override { (void)append_exceptions_log(text); }
    bool takesLastMessage() override { return takesLastMessage_; }
    void setTakesLastMessage(bool takes) { takesLastMessage_ = takes; }
    void keep(std::unique_ptr<ui::GuiState> gui) { keptGui_ = std::move(gui); }
    int64_t rowsCopied() const { return rowsCopied_.load(); }

private:
    // The instance is read only while the windows are ready: the close
    // clears that before it stops the thread.
    bool shown() {
        if (!ready() || gui_ == nullptr || !frame_ || !connection_) return false;
        ProcessorCore* core = app_.core();
        return core != nullptr && core->analysis && core->analysis->windowOpen.load() != 0 &&
               app_.params() != nullptr;
    }

    void paintWindow(bool force) {
        const unsigned long id = mainId_.load(std::memory_order_acquire);
        if (id != viewId_) {
            // A new main window: a view of it on this thread's connection.
            window_.reset();
            viewId_ = id;
            std::string error;
            if (id != 0) window_ = gui::X11Window::attach(*connection_, id, error);
            if (!window_ && id != 0) throw std::runtime_error(error);
        }
        if (!window_) return;
        int32_t w = 0, h = 0;
        clientSize(w, h);
        std::string error;
        uint32_t* pixels = window_->frameMemory(w, h, error);
        if (pixels == nullptr) throw std::runtime_error(error);
        if (pixels != gui_->frameBuffer() || gui_->width() != w || gui_->height() != h) {
            gui_->attach(pixels, w, h);
            force = true;
        }
        ProcessorCore* core = app_.core();
        const float frameStep = core != nullptr ? core->config.externalDelay.load() : 0.0f;
        const ui::FrameResult r = ui::refresh_main_window(*frame_, *gui_, *app_.params(), view_,
                                                          window_.get(), w, h, force, frameStep);
        rowsCopied_.fetch_add(r.rowsCopied);
    }

    // The About window's picture, of its dialog's size, in the main window's
    // skin.
    void paintAbout() {
        if (!ready() || !connection_ || !aboutGui_ || aboutId_ == 0) return;
        std::string error;
        if (!aboutWindow_) {
            aboutWindow_ = gui::X11Window::attach(*connection_, aboutId_, error);
            if (!aboutWindow_) throw std::runtime_error(error);
        }
        ui::GuiState& gui = *aboutGui_;
        if (gui_ != nullptr && gui_->skin.skinIndex != gui.skin.skinIndex)
            ui::load_skin_images(gui, gui_->skin.skinIndex);
        uint32_t* pixels = aboutWindow_->frameMemory(ui::kAboutWidth, ui::kAboutHeight, error);
        if (pixels == nullptr) throw std::runtime_error(error);
        if (pixels != gui.frameBuffer()) gui.attach(pixels, ui::kAboutWidth, ui::kAboutHeight);
        gui.beginFrame();
        ui::paint_about_window(gui);
        rowsCopied_.fetch_add(ui::blit_rows(gui, *aboutWindow_, 0, gui.height()));
    }

    AppInstance& app_;
    AppEngineView view_;
    std::shared_ptr<RefreshCredit> credit_;
    PWarning* warning_;
    const Relaxed<int64_t>* placement_ = nullptr;
    PlacementSite site_;
    std::function<void()> hook_;
    std::shared_ptr<ui::BasicWindowEvents> events_;
    std::unique_ptr<gui::X11Connection> connection_;
    ui::GuiState* gui_ = nullptr;
    std::shared_ptr<ui::FrameState> frame_;
    std::atomic<unsigned long> mainId_{0};
    std::atomic<unsigned long> trayId_{0};
    std::atomic<bool> ready_{false};
    std::atomic<int64_t> rowsCopied_{0};
    bool takesLastMessage_ = true;
    // The display thread's own.
    unsigned long viewId_ = 0;
    std::unique_ptr<gui::X11Window> window_;
    std::unique_ptr<ui::GuiState> keptGui_;
    unsigned long aboutId_ = 0;
    std::unique_ptr<ui::GuiState> aboutGui_;
    std::atomic<bool> aboutShown_{false}, aboutDue_{false};
    std::unique_ptr<gui::X11Window> aboutWindow_;
};

bool loadSettingsFile(ParamList& list, RegistryCore& registry, const std::string& name, bool print,
                      size_t* found, SettingsMap* read) {
    list.resetScope(kScopeAllAudioFm, registry, kResetKindPreset, true);
    return list.loadSettings(false, name, kScopeSettingsPart, registry, print, found, read);
}

void applyStartPreset(PresetMenu& menu, ParamList& list, PresetCore& core) {
    applyFactoryPreset(menu, list, core, menu.categoryGroup[kCategoryGeneric], kStartPreset);
}

void setFirstStartValues(ParamList& list, RegistryCore& registry) {
    // The preset's fix-ups wrote the engine alone: the elements take them
    // first, or the store would write the values from before them back.
    list.loadFromEngine(registry);
    if (auto* p = dynamic_cast<PBool*>(list.find(kIdDeclipperEnabled))) p->setValue(false);
    if (auto* p = dynamic_cast<PBool*>(list.find(kIdRavodudUrudezorEnabled))) p->setValue(false);
    if (auto* p = dynamic_cast<PFloat*>(list.find(kIdFinalLimiterPreAmp))) p->setValue(kFirstStartPreAmp);
    list.storeToEngine(registry);
}

std::string whyNoSettings(const std::string& name) {
    // A missing file was read from its ".bak" copy.
    std::string read = name, it = "it";
    FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr && errno == ENOENT) {
        read = fileBehindLinks(name) + ".bak";
        it = "its backup " + read + ", read in its place,";
        f = std::fopen(read.c_str(), "rb");
    }
    unsigned char head[4] = {};
    size_t n = 0;
    if (f != nullptr) {
        n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    if (n == 0) return it + " is empty";
    // Notepad's "Unicode": every other byte is 0, so no key can match.
    if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
        return it + " is UTF-16 text, which is not read; save it as ANSI or UTF-8";
    if (n == 4 && std::string(reinterpret_cast<const char*>(head), 4) == "RIFF")
        return it + " is a WAV file, not a settings file";
    return "none of the sections of " + (read == name ? std::string("it") : read) +
           " is one of this program's";
}

std::string whyUnreadable(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file; pipes and devices are not read";
    FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return std::strerror(errno);
    std::fclose(f);
    return "it could not be read";
}

FlavourSteps::FlavourSteps(Flavour flavour, ServerStarter* servers)
    : flavour_(flavour), servers_(servers), credit_(std::make_shared<RefreshCredit>()) {}

CoreOptions FlavourSteps::coreOptions() {
    if (flavour_ != Flavour::kStandalone) return InstanceSteps::coreOptions();
    CoreOptions o{processingChainFactory(kStandaloneGridColumns)};
    o.lowLatencyChain = lowLatencyChainFactory();
    return o;
}

FlavourSteps::~FlavourSteps() {
    // The threads read the credit, the warning, the painter and the
    // windows they hold.
    if (!display_.stop(displayStopBoundMs_)) displayLeft_ = true;
    if (!windowThread_.stop()) {
        (void)pointer_.release();
        (void)messages_.release();
    }
}

void FlavourSteps::attachHost(HostInterface* host) {
    credit_->attach(host);
}

void FlavourSteps::setWindowMessageHook(std::function<void()> hook) {
    const std::lock_guard<std::mutex> lock(messageHookMutex_);
    messageHook_ = std::move(hook);
}

void FlavourSteps::windowMessageHandled() {
    const std::lock_guard<std::mutex> lock(messageHookMutex_);
    if (messageHook_) messageHook_();
}

void FlavourSteps::trayIconChanged(unsigned long window) {
    if (painter_) painter_->setTrayWindow(window);
    if (window != 0) display_.wake(false);
}

void FlavourSteps::aboutShown(bool shown) {
    if (painter_) painter_->showAbout(shown);
    if (shown) display_.wake(false);
}

void FlavourSteps::repaintAbout() {
    if (painter_) painter_->repaintAbout();
    display_.wake(false);
}

void FlavourSteps::setPaintHookForTests(std::function<void()> hook) {
    paintHook_ = std::move(hook);
}

void FlavourSteps::create_main_window(AppInstance& app, const HostWindow& window, int) {
    ProcessorCore* core = app.core();
    if (flavour_ == Flavour::kConsole || windows_ || core == nullptr) return;
    // Without a display the instance processes audio only.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') return;
    auto windows = std::make_shared<ui::InstanceWindows>();
    std::string error;
    const auto parent = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window.handle));
    if (!windows->create(display, parent, error)) {
        report(error + "; the instance runs without windows");
        return;
    }
    windows_ = std::move(windows);

    // The stored size is the largest; the rectangle is applied only where
    // it can be reached.  An unmapped window has no frame yet.
    if (core->analysis) {
        const int32_t stored[4] = {0, 0, ui::kStoredWidth, ui::kStoredHeight};
        for (int i = 0; i < 4; ++i) core->analysis->positions[i] = stored[i];
    }
    const ui::WindowRect r = ui::mainWindowRect(0, 0, restoreWidth_, restoreHeight_, 0, 0);
    const bool placed = windows_->place(r, 0);
    // The frame buffer for the stored size, before the first refresh.
    if (gui_ && !gui_->resize(ui::kStoredWidth, ui::kStoredHeight))
        report("No memory for the frame of the main window");

    // The window thread's handling: repaints, the client size, closes.
    ui::DisplayThread* displayThread = &display_;
    events_ = std::make_shared<ui::BasicWindowEvents>(
        [displayThread](bool force) { displayThread->wake(force); },
        [this, w = windows_.get()](unsigned long id) { onCloseRequest(*w, id); });
    int32_t w = 0, h = 0, x = 0, y = 0;
    if (placed) {
        w = r.right - r.left, h = r.bottom - r.top;
    } else if (!windows_->main()->geometry(x, y, w, h)) {
        w = parent != 0 ? ui::kChildWidth : ui::kTopLevelWidth;
        h = parent != 0 ? ui::kChildHeight : ui::kTopLevelHeight;
    }
    events_->setMainWindow(windows_->main()->id(), w, h);
    events_->setTagAtom(windows_->connection()->atom(ui::kTagType));
    if (gui_ && editor_.frame() != nullptr) {
        pointer_ = std::make_unique<InstancePointer>(app, *windows_, *this, *gui_, *editor_.frame(), display_,
                                                     editor_.hover(), nextHandler_);
        events_->setNext(pointer_.get());
        if (app.params() != nullptr) {
            messages_ = std::make_unique<InstanceMessages>(app, *this, *windows_, *editor_.frame());
            ui::MainWindowMessages& m = messages_->messages();
            m.setMainWindow(windows_->main()->id());
            m.setPanelWindow(windows_->panel() != nullptr ? windows_->panel()->id() : 0);
            m.setAboutWindow(windows_->about() != nullptr ? windows_->about()->id() : 0);
            m.setTagAtom(windows_->connection()->atom(ui::kTagType));
            m.setPointer(&pointer_->handler());
            m.setNext(pointer_.get());
            events_->setNext(&m);
        }
    } else {
        events_->setNext(nextHandler_);
    }

    auto* warning =
        app.params() != nullptr ? dynamic_cast<PWarning*>(app.params()->find(kIdExceptionWarning)) : nullptr;
    painter_ = std::make_shared<InstancePainter>(app, credit_, warning, &core->affinity.entries[kGuiPlace],
                                                 paintHook_, events_);
    // Frames go to the window through a connection of the display thread's.
    if (auto frames = gui::X11Connection::open(display, error))
        painter_->setDisplay(std::move(frames), gui_.get(), editor_.sharedFrame());
    else
        report(error + "; the main window is not painted");
    painter_->setMainWindow(windows_->main()->id());
    if (gui_ && windows_->about() != nullptr) {
        auto about = std::make_unique<ui::GuiState>();
        ui::load_skin_images(*about, gui_->skin.skinIndex);
        painter_->setAboutWindow(windows_->about()->id(), std::move(about));
    }
    // The stand-alone program's watchdog shows and logs the last message
    // (and restarts on it).
    painter_->setTakesLastMessage(flavour_ != Flavour::kStandalone);
    if (!display_.start(painter_)) report("The display thread could not be started");
    if (!windowThread_.start(*windows_->connection(), events_, windows_))
        report("The window thread could not be started");

    blindMode_ = false;
    {
        const ui::WindowCalls calls(windowThread_);
        if (ui::is_blind_mode()) {
            windows_->showPanel();
            blindMode_ = true;
        }
    }
    setGuiReady(true);
}

void FlavourSteps::showStartWindow(AppInstance& app) {
    ProcessorCore* core = app.core();
    if (flavour_ != Flavour::kStandalone || core == nullptr) return;
    if (!(core->analysis && core->analysis->startInTray.load() != 0)) {
        showMainWindow(app, true);
    } else if (messages_ && windows_) {
        // Its icon in the tray brings it back.
        const ui::WindowCalls calls(windowThread_);
        messages_->dockTrayIcon();
    }
}

void FlavourSteps::onCloseRequest(ui::InstanceWindows& windows, unsigned long id) {
    // On the window thread, with the window lock.
    if (windows.main() != nullptr && id == windows.main()->id()) {
        if (closeHandler_) {
            // The stand-alone program ends at once only when the close
            // warning was answered for good; else the warning asks (its YES
            // ends it).
            ProcessorCore* core = app_ != nullptr ? app_->core() : nullptr;
            ParamList* list = app_ != nullptr ? app_->params() : nullptr;
            auto* box = list != nullptr ? dynamic_cast<PWarning*>(list->find(kIdCloseWarning)) : nullptr;
            if (flavour_ != Flavour::kStandalone || core == nullptr || box == nullptr ||
                core->config.warningAnswers[kCloseAnswer].load() != 0) {
                closeHandler_();
                return;
            }
            {
                ListLock lock(list->listMutex(), kListWaitMs);
                if (lock.owns()) box->show(true);
            }
            display_.wake(true);
            return;
        }
        if (app_ != nullptr && app_->core() != nullptr && app_->core()->analysis)
            app_->core()->analysis->windowOpen = 0;
        windows.main()->unmap();
        return;
    }
    for (gui::X11Window* w : {windows.about(), windows.panel()})
        if (w != nullptr && w->id() == id) w->unmap();
}

void FlavourSteps::showMainWindow(AppInstance& app, bool show) {
    if (!windows_ || windows_->main() == nullptr) return;
    ProcessorCore* core = app.core();
    if (show) (void)app.wantDisplays();
    {
        const ui::WindowCalls calls(windowThread_);
        if (messages_) messages_->removeTrayIcon();
        if (show)
            windows_->main()->raise();
        else
            windows_->main()->unmap();
    }
    if (core != nullptr && core->analysis) core->analysis->windowOpen = show ? 1 : 0;
    if (show) display_.wake(true);
}

bool FlavourSteps::recreateMainDialog(AppInstance& app, unsigned long parent, int32_t width, int32_t height) {
    if (!windows_ || windows_->main() == nullptr) return false;
    std::unique_ptr<gui::X11Window> old;
    std::string error;
    {
        const ui::WindowCalls calls(windowThread_);
        old = windows_->recreateMain(parent, error, width, height);
        if (!old) {
            report("Main window not made again: " + error);
            return false;
        }
        int32_t x = 0, y = 0, w = 0, h = 0;
        if (!windows_->main()->geometry(x, y, w, h)) {
            w = parent != 0 ? ui::kChildWidth : ui::kTopLevelWidth;
            h = parent != 0 ? ui::kChildHeight : ui::kTopLevelHeight;
        }
        if (events_) events_->setMainWindow(windows_->main()->id(), w, h);
        if (messages_) messages_->messages().setMainWindow(windows_->main()->id());
    }
    if (painter_) painter_->setMainWindow(windows_->main()->id());
    // The old window goes once no refresh copies to it.
    (void)display_.waitIdle(kPaintWaitMs);
    {
        const ui::WindowCalls calls(windowThread_);
        old.reset();
    }
    if (app.core() != nullptr && app.core()->analysis) app.core()->analysis->windowOpen = 1;
    return true;
}

void FlavourSteps::setGuiReady(bool ready) {
    if (painter_) painter_->setReady(ready);
}

bool FlavourSteps::guiReady() const {
    return painter_ && painter_->ready();
}

void FlavourSteps::clientSize(int32_t& width, int32_t& height) const {
    width = events_ ? events_->clientWidth() : 0;
    height = events_ ? events_->clientHeight() : 0;
}

CatalogueBuilder* FlavourSteps::catalogue() {
    if (app_ == nullptr || app_->core() == nullptr) return nullptr;
    catalogue_ = std::make_unique<CoreCatalogue>(*app_->core(), flavour_, true);
    presetTarget_ =
        std::make_unique<CorePresetTarget>(*app_->core(), app_->registry(), catalogue_->engine(), flavour_);
    return &catalogue_->catalogue();
}

void FlavourSteps::bindPresetHost(HostInterface* host) {
    if (presetTarget_ && catalogue_)
        presetTarget_->setHost(host, host != nullptr ? &catalogue_->engine() : nullptr);
}

RegistryPasses* FlavourSteps::passes() {
    return catalogue_ ? &catalogue_->passes() : nullptr;
}

void FlavourSteps::loadInterfaceResources(AppInstance&) {
    // The preset menu the windows show, with its recent files.
    presetMenu_ = std::make_unique<PresetMenu>(true);
    if (flavour_ == Flavour::kConsole || gui_) return;
    // Before any window: the default skin with its font, the six areas and
    // the hover-help thread.
    gui_ = std::make_unique<ui::GuiState>();
    ui::load_skin_images(*gui_, 0);
    editor_.setUp();
}

void FlavourSteps::applyInitialSettings(AppInstance& app) {
    // What fails here leaves the instance on what was loaded: the servers
    // and the rest of the start still follow.
    try {
        loadInitialSettings(app);
    } catch (const std::exception& e) {
        report(std::string("Settings not fully loaded: ") + e.what());
    } catch (...) {
        report("Settings not fully loaded");
    }
}

void FlavourSteps::loadInitialSettings(AppInstance& app) {
    firstStart_ = false;
    presetApplied_ = false;
    ParamList* list = app.params();
    ProcessorCore* core = app.core();
    if (list == nullptr || core == nullptr) return;
    RegistryCore& registry = app.registry();
    const std::string name = core->iniPath;
    // Nothing to save until a setting changes.
    savedGeneration_.store(generation_.load(std::memory_order_acquire), std::memory_order_release);

    const bool missing = noSettingsFile(name);
    size_t found = 0;
    const bool read = loadSettingsFile(*list, registry, name, false, &found);
    bool loaded = read && found > 0;
    if (!missing && !read)
        report("Settings file " + name + " not read (" + whyUnreadable(name) +
               "); the start-up preset is used");
    else if (!missing && !loaded)
        report("Settings file " + name + " holds no settings (" + whyNoSettings(name) +
               "); the start-up preset is used");
    list->applyPasswordLock(registry, true);
    if (!loaded) {
        PresetMenu menu(false);
        CorePresetTarget target(*core, registry, catalogue_->engine(), flavour_);
        applyStartPreset(menu, *list, target);
        setFirstStartValues(*list, registry);
        list->loadFromEngine(registry);
        presetApplied_ = true;
    }
    // A file that is there but unusable is not written over until a change
    // is saved; a first start writes its settings.
    if (missing) {
        firstStart_ = true;
        settingsChanged();
    }
}

void FlavourSteps::startServers(AppInstance& app) {
    app.webServer.reset();
    if (servers_ != nullptr) servers_->startServers(app);
}

void FlavourSteps::closeWindows(AppInstance& app, bool destroy) {
    setGuiReady(false);
    if (app.core() != nullptr && app.core()->analysis) app.core()->analysis->windowOpen = 0;
    // The stand-alone program stops the display thread whatever the
    // argument.  Within the bound of one refresh; a thread still painting
    // keeps what it reads (its message is stored).
    const bool stop = destroy || flavour_ == Flavour::kStandalone;
    if (stop && display_.running() && !display_.stop(displayStopBoundMs_)) displayLeft_ = true;
    (void)saveIfChanged(app);
    if (windows_ && !windowThreadLeft_) {
        const ui::WindowCalls calls(windowThread_);
        if (messages_) messages_->removeTrayIcon();
        windows_->hideAll();
    }
    (void)display_.waitIdle(kPaintWaitMs);
    if (!stop) {
        setGuiReady(true);
        return;
    }
    // The window thread reads the windows' connection: it ends first; a
    // thread left in its handler keeps the windows.
    if (windowThread_.running() && !windowThread_.stop()) windowThreadLeft_ = true;
    // A thread left in its handler may still be in the pointer's: it keeps it.
    if (windowThreadLeft_) {
        (void)pointer_.release();
        (void)messages_.release();
    } else {
        pointer_.reset();
        messages_.reset();
    }
    events_.reset();
    windows_.reset();
}

void FlavourSteps::releaseGui(AppInstance&) {
    // The hover thread first: it wakes the frame state, not the skin.
    const int32_t errors = editor_.errorCount();
    editor_.releaseGui();
    if (editor_.errorCount() != errors) report(editor_.lastError());
    if (displayLeft_ && painter_) painter_->keep(std::move(gui_));
    painter_.reset();
    gui_.reset();
    presetMenu_.reset();
}

bool FlavourSteps::saveIfChanged(AppInstance& app) {
    ProcessorCore* core = app.core();
    ParamList* list = app.params();
    if (core == nullptr || list == nullptr || !core->config.saveSettingsOnClose.load() || !saveDue())
        return true;
    const uint64_t generation = generation_.load(std::memory_order_acquire);
    const std::string name = core->iniPath;
    makeFolderOf(name);
    if (!list->saveSettingsLocked(name, kScopeSettingsPart, false, app.registry())) {
        report("Settings not saved to " + name);
        return false;
    }
    savedGeneration_.store(generation, std::memory_order_release);
    saves_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace brevant
