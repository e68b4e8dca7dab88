// Which page the main window shows, and who follows it (see view_context.h).
#include "window/view_context.h"

namespace zgui {

void ViewContext::Set(int32_t value)
{
    if (value == value_)
        return;
    value_ = value;
    // A listener may add another: the copy keeps the walk valid.
    const std::vector<Listener> listeners = listeners_;
    for (const Listener& listener : listeners)
        listener(value_);
}

} // namespace zgui
