// zel_xwatch --title TEXT [--settled] [--shot FILE.png] [--close] [--answer LETTER] [--timeout SECONDS] -- PROGRAM [ARGS...]
//
// Starts PROGRAM on the X display of $DISPLAY and waits until it maps a top-level window whose
// title holds TEXT. Prints "shown_ms=<milliseconds from the start to the window's mapping>".
// --settled: then waits until the window's first paint has settled and prints
//          "settled_ms=<milliseconds from the start to the last change of its picture>": the
//          picture has held still since, and the program has answered a ping sent after that
//          change (so its event loop ran and found nothing more to draw).
// --shot: waits until the window's picture holds still, then writes it as PNG.
// --close: asks the window to close as its close button does; a window of the same title that
//          then appears (a question) gets the key LETTER (default "y"), the way a user answers.
//          The program must then end within the time-out.
// Without --close the program is ended with SIGTERM. Exit status 0 when all went as asked;
// 1 with a line on standard error otherwise.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string Title;
    std::string Shot;
    bool Settled = false;
    bool Close = false;
    char Answer = 'y';
    int TimeoutSeconds = 30;
    std::vector<char *> Program;
};

int Fail(const char *AWhat)
{
    std::fprintf(stderr, "zel_xwatch: %s\n", AWhat);
    return 1;
}

class Display {
public:
    Display()
    {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection))
            return;
        FScreen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        // Every top-level window's mapping is told to us, and the answers to pings (which
        // programs send to the root window as structure notes).
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FScreen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(FConnection);
        FNetWmName = Atom("_NET_WM_NAME");
        FUtf8 = Atom("UTF8_STRING");
        FProtocols = Atom("WM_PROTOCOLS");
        FDeleteWindow = Atom("WM_DELETE_WINDOW");
        FPing = Atom("_NET_WM_PING");
    }
    ~Display()
    {
        if (FConnection)
            xcb_disconnect(FConnection);
    }

    bool Ok() const { return FConnection && !xcb_connection_has_error(FConnection) && FScreen; }

    // The next top-level window mapped whose title holds ATitle, within ADeadline.
    std::optional<xcb_window_t> WaitForMapped(const std::string &ATitle, Clock::time_point ADeadline)
    {
        while (Clock::now() < ADeadline) {
            xcb_generic_event_t *event = xcb_poll_for_event(FConnection);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            std::optional<xcb_window_t> found;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (!map->override_redirect && Title(map->window).find(ATitle) != std::string::npos)
                    found = map->window;
            }
            std::free(event);
            if (found)
                return found;
        }
        return std::nullopt;
    }

    std::string Title(xcb_window_t AWindow)
    {
        std::string title = Property(AWindow, FNetWmName, FUtf8);
        return title.empty() ? Property(AWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : title;
    }

    // The window's picture, as the screen shows it.
    QImage Grab(xcb_window_t AWindow)
    {
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, AWindow), nullptr);
        if (!geometry)
            return QImage();
        const int width = geometry->width, height = geometry->height;
        std::free(geometry);
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            FConnection,
            xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, AWindow, 0, 0, width, height, ~0u), nullptr);
        if (!image)
            return QImage();
        QImage result;
        const int length = xcb_get_image_data_length(image);
        if (height > 0 && length >= width * height * 4 && image->depth >= 24)
            result = QImage(xcb_get_image_data(image), width, height, length / height, QImage::Format_RGB32).copy();
        std::free(image);
        return result;
    }

    // What the window manager's close button sends.
    void RequestClose(xcb_window_t AWindow) { SendProtocol(AWindow, FDeleteWindow, XCB_CURRENT_TIME); }

    // The window manager's ping: the program answers it to the root window when its event loop
    // handles it. ASerial comes back in the answer.
    void Ping(xcb_window_t AWindow, uint32_t ASerial) { SendProtocol(AWindow, FPing, ASerial); }

    // Whether the answer to the ping of ASerial (or a later one) has come, without waiting.
    bool PingAnswered(uint32_t ASerial)
    {
        bool answered = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->window == FScreen->root && message->type == FProtocols && message->data.data32[0] == FPing
                    && message->data.data32[1] >= ASerial)
                    answered = true;
            }
            std::free(event);
        }
        return answered;
    }

    // A key press and release of the letter, sent to the window.
    void SendLetter(xcb_window_t AWindow, char ALetter)
    {
        const xcb_setup_t *setup = xcb_get_setup(FConnection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
            FConnection, xcb_get_keyboard_mapping(FConnection, setup->min_keycode, count), nullptr);
        if (!mapping)
            return;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t code = 0;
        for (int i = 0; i < count && !code; ++i)
            if (syms[i * mapping->keysyms_per_keycode] == xcb_keysym_t(ALetter))
                code = xcb_keycode_t(setup->min_keycode + i);
        std::free(mapping);
        if (!code)
            return;
        for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t key{};
            key.response_type = type;
            key.detail = code;
            key.time = XCB_CURRENT_TIME;
            key.root = FScreen->root;
            key.event = AWindow;
            key.child = XCB_NONE;
            key.same_screen = 1;
            xcb_send_event(FConnection, true, AWindow,
                           type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char *>(&key));
        }
        xcb_flush(FConnection);
    }

private:
    // A message of the window manager's protocols to the window, with a time or a serial number.
    void SendProtocol(xcb_window_t AWindow, xcb_atom_t AProtocol, uint32_t AValue)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = AWindow;
        message.type = FProtocols;
        message.data.data32[0] = AProtocol;
        message.data.data32[1] = AValue;
        message.data.data32[2] = AWindow;
        xcb_send_event(FConnection, false, AWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(FConnection);
    }

    xcb_atom_t Atom(const char *AName)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, uint16_t(std::strlen(AName)), AName), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    std::string Property(xcb_window_t AWindow, xcb_atom_t AProperty, xcb_atom_t AType)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, AWindow, AProperty, AType, 0, 1024), nullptr);
        std::string value;
        if (reply) {
            value.assign(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
            std::free(reply);
        }
        return value;
    }

    xcb_connection_t *FConnection = nullptr;
    xcb_screen_t *FScreen = nullptr;
    xcb_atom_t FNetWmName = XCB_ATOM_NONE, FUtf8 = XCB_ATOM_NONE, FProtocols = XCB_ATOM_NONE,
               FDeleteWindow = XCB_ATOM_NONE, FPing = XCB_ATOM_NONE;
};

// The time of the window's last change of picture once its first paint has settled: the picture
// has held still for a while and the program has answered a ping sent after the change.
std::optional<Clock::time_point> WaitForSettled(Display &ADisplay, xcb_window_t AWindow, Clock::time_point ADeadline)
{
    constexpr auto kStill = std::chrono::milliseconds(100);
    QImage last = ADisplay.Grab(AWindow);
    Clock::time_point lastChange = Clock::now();
    uint32_t serial = 0;
    bool pinged = false, answered = false;
    while (Clock::now() < ADeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QImage current = ADisplay.Grab(AWindow);
        const Clock::time_point now = Clock::now();
        if (current != last) {
            last = std::move(current);
            lastChange = now;
            pinged = answered = false;
            continue;
        }
        if (!pinged) {
            ADisplay.Ping(AWindow, ++serial);
            pinged = true;
        } else if (!answered) {
            answered = ADisplay.PingAnswered(serial);
        }
        if (answered && now - lastChange >= kStill)
            return lastChange;
    }
    return std::nullopt;
}

// Waits until the process ends; false at the deadline.
bool WaitForEnd(pid_t APid, Clock::time_point ADeadline, int &AStatus)
{
    while (Clock::now() < ADeadline) {
        if (::waitpid(APid, &AStatus, WNOHANG) == APid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool Parse(int argc, char **argv, Options &AOptions)
{
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string name = argv[i];
        if (name == "--close" || name == "--settled") {
            (name == "--close" ? AOptions.Close : AOptions.Settled) = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const char *value = argv[++i];
        if (name == "--title")
            AOptions.Title = value;
        else if (name == "--shot")
            AOptions.Shot = value;
        else if (name == "--answer" && std::strlen(value) == 1)
            AOptions.Answer = value[0];
        else if (name == "--timeout")
            AOptions.TimeoutSeconds = std::atoi(value);
        else
            return false;
    }
    for (++i; i < argc; ++i)
        AOptions.Program.push_back(argv[i]);
    AOptions.Program.push_back(nullptr);
    return !AOptions.Title.empty() && AOptions.Program.size() > 1 && AOptions.TimeoutSeconds > 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: zel_xwatch --title TEXT [--settled] [--shot FILE.png] [--close] [--answer LETTER] "
                             "[--timeout SECONDS] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display display;
    if (!display.Ok())
        return Fail("cannot open the X display");

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(options.TimeoutSeconds);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, options.Program[0], nullptr, nullptr, options.Program.data(), environ) != 0)
        return Fail("cannot start the program");
    int status = 0;
    const auto end = [&](const char *AProblem) {
        ::kill(pid, SIGTERM);
        if (!WaitForEnd(pid, Clock::now() + std::chrono::seconds(5), status)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        return AProblem ? Fail(AProblem) : 0;
    };

    const std::optional<xcb_window_t> window = display.WaitForMapped(options.Title, deadline);
    if (!window)
        return end("no window of that title was shown in time");
    const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("shown_ms=%lld\n", static_cast<long long>(shown.count()));
    std::fflush(stdout);

    if (options.Settled) {
        const std::optional<Clock::time_point> settled = WaitForSettled(display, *window, deadline);
        if (!settled)
            return end("the window's picture did not settle in time");
        std::printf("settled_ms=%lld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(*settled - start).count()));
        std::fflush(stdout);
    }

    if (!options.Shot.empty()) {
        // The picture holds still once the program has drawn the window.
        QImage last, current;
        for (int tries = 0; tries < 50 && Clock::now() < deadline; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            current = display.Grab(*window);
            if (!current.isNull() && current == last)
                break;
            last = current;
        }
        if (current.isNull() || !current.save(QString::fromStdString(options.Shot), "PNG"))
            return end("cannot take or write the screenshot");
    }

    if (!options.Close)
        return end(nullptr);
    display.RequestClose(*window);
    const auto closeDeadline = Clock::now() + std::chrono::seconds(options.TimeoutSeconds);
    while (Clock::now() < closeDeadline) {
        if (WaitForEnd(pid, Clock::now() + std::chrono::milliseconds(200), status))
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : Fail("the program did not end normally");
        // A question before closing gets the user's answer.
        if (const auto question = display.WaitForMapped(options.Title, Clock::now() + std::chrono::milliseconds(50))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            display.SendLetter(*question, options.Answer);
        }
    }
    return end("the program did not end after its window was closed");
}
