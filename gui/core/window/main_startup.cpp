// The main window's start-up (see main_startup.h).
#include "window/main_startup.h"

#include "com/com_manage.h"
#include "pipe/gui_request.h"
#include "pipe/pipe_client.h"

#include "gui_codes.h"
#include "gui_payloads.h"

namespace zgui {

// Runs the start-up steps in order and gathers what each gave into one result. The files come
// first because the language choice needs the options, and the messages need the language. The
// engine is asked only once the pipe is open.
StartupResult StartUp(GuiState& state, const LanguageFile& language_file, IRequestChannel& channel, IInfoLog& log,
                      const std::function<int()>& open_pipe)
{
    StartupResult result;
    const OwnFilesRead files = ReadOwnFiles(state);
    result.options = files.options;
    result.options_read = files.options_read;
    result.language = ChooseLanguage(language_file, result.options, result.options_read);
    result.file_messages = OwnFilesMessages(files.report, LanguageTexts(language_file, result.language.name));

    result.pipe_result = open_pipe();
    // The options, language and file messages are already filled in, so the window can still use
    // them without an engine.
    if (result.pipe_result != PIPE_OPEN_OK)
        return result;
    QueryUsedComPorts(state, channel);
    RestoreComMappings(state, channel, log);

    Reply reply = Exchange(channel, guiwire::GUI_REQ_PRODUCT_INFO_QUERY, {});
    // Whatever a failed decode left in the three texts is cleared, so no partial answer shows.
    if (reply.kind == ReplyKind::Accepted
        && !guiwire::decode_reply_product_info(reply.payload.data(), reply.payload.size(), &result.product_series,
                                               &result.product_version, &result.product_extra)) {
        result.product_series.clear();
        result.product_version.clear();
        result.product_extra.clear();
    }
    return result;
}

} // namespace zgui
