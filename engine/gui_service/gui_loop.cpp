// The GUI request service loop: creates the pipe, starts zerngui, then takes the GUI's requests
// one at a time and answers them until GUI_REQ_EXIT, or until the program is asked to end
// (SIGINT, SIGTERM, SIGHUP). Between requests, and whenever the top process's hub link has
// something to read, the top process's upkeep runs.
#include "gui_frame.h"
#include "gui_pipe.h"
#include "gui_codes.h"
#include "gui_service.h"
#include "gui_window_end.h"
#include "kyTop_gui.h"
#include "ky_log.h"
#include "plat_seqpacket.h"
#include "plat_spawn.h"
#include "plat_stop_signals.h"

#include <chrono>
#include <cstring>
#include <unistd.h>

namespace {

// On the engine's standard error (and in KY.log): why the window it started went, unless it
// ended as a window ends.
void tell_window_end(const std::string& program, int wait_status)
{
    const std::string text = gui_window_end_text(wait_status, program);
    if (!text.empty())
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "%s\n", text.c_str());
}

// Starts the GUI; when it is not installed the pipe is served all the same (a GUI started by
// hand can still connect). A GUI it starts while a window of the user is open ends at once, and
// the open window is served when it reconnects. A GUI that could not start, or ended abnormally,
// is told on the engine's standard error with why.
void start_zerngui(GuiBackends& backends)
{
    std::string program = backends.find_program("zerngui");
    if (program.empty()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "zerngui is not installed; the GUI pipe waits for a GUI started by hand\n");
        return;
    }
    auto ended = [program](int wait_status) { tell_window_end(program, wait_status); };
    int rc = backends.start_window(program, { "zerngui", guiwire::GUI_STARTED_BY_ENGINE }, ended);
    if (rc != 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "cannot start %s : %s\n", program.c_str(), std::strerror(rc));
    else
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "started %s\n", program.c_str());
}

} // namespace

int kyTop_run_gui(GuiBackends& backends)
{
    GuiService service(backends);
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI mode is implement\n");

    std::string error;
    std::string path = plat::gui_pipe_path(&error);
    if (path.empty()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "no runtime folder for the GUI pipe : %s\n", error.c_str());
        return 0;
    }
    GuiPipeServer pipe;
    if (pipe.start(path, ::geteuid(), plat::stop_signal_fd()) != 0)
        return 0;
    start_zerngui(backends);

    GuiPipeBlock block;
    bool more = true;
    while (more) {
        GuiPipeServer::Wait got = pipe.pop_or_watch(&block, backends.upkeep_fd());
        if (got == GuiPipeServer::Wait::Stopped)
            break;
        if (got == GuiPipeServer::Wait::Watched) {
            backends.upkeep();
            continue;
        }
        const uint8_t tag = block.data[0];
        const uint8_t code = block.data[1];
        auto waited
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - block.received);
        if (waited.count() > guiwire::GUI_REPLY_BOUND_MS && code != guiwire::GUI_REQ_EXIT) {
            // Its GUI stopped waiting for the answer long ago; acting on it now would surprise.
            // The exit awaits no answer: it is carried out however late.
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "request %d dropped: it waited %lld ms, longer than the GUI waits\n", code,
                   (long long)waited.count());
            continue;
        }
        const uint8_t* payload = block.data.data() + guiwire::GUI_FRAME_HEAD;
        const size_t length = block.data.size() - guiwire::GUI_FRAME_HEAD - 1;
        more = service.handle(code, payload, length, [&](const std::vector<uint8_t>& reply) {
            pipe.write(block.connection, tag, guiwire::reply_code(code), reply);
        });
        if (more)
            backends.upkeep();
    }
    pipe.stop();
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI request service ends\n");
    return 0;
}
