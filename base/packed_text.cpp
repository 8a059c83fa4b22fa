#include "base/packed_text.h"

// Packed text files are not read yet: opening one fails cleanly.
bool tstream_open_packed(TextStream *stream, const char *path)
{
    (void)path;
    stream->text = nullptr;
    stream->size = 0;
    stream->position = 0;
    return false;
}
