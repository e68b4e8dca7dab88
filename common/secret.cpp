// Secret wiping (see secret.h).
#include "secret.h"

#include <cstring>

namespace secret {

void wipe(void* data, size_t size)
{
    if (data && size)
        explicit_bzero(data, size);
}

void wipe(std::string* text)
{
    // Growing within the capacity moves nothing, so the whole buffer is the one being wiped.
    text->resize(text->capacity());
    wipe(text->data(), text->size());
    text->clear();
}

} // namespace secret
