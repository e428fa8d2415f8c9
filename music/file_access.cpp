/*
 * Holds the callback table that the stream layer reads through, and memory callbacks that serve a
 * module from memory: the one built into the program, or one registered by set_memory_module or
 * set_memory_image. mem_open takes the current image and its length into a heap MemoryFile, which
 * mem_read, mem_seek and mem_tell move through. A later change of image leaves open streams on the
 * old one. stream_open wraps what the installed open returns in a ModuleStream, and each stream
 * call looks the callbacks up when it runs.
 */
#include "music/file_access.h"

#include "data/embedded.h"
#include "platform/bytes.h"
#include "shell/runtime.h"

namespace music {

// Every stream call checks its entry, so while the table is empty reads and tells return 0.
FileCallbacks file_callbacks = {};

void install_file_callbacks(FileOpen open, FileClose close, FileRead read, FileSeek seek, FileTell tell) {
    // All or nothing: a partial table is never stored.
    if (!open || !close || !read || !seek || !tell) {
        file_callbacks = {};
        return;
    }
    file_callbacks = {open, close, read, seek, tell};
}

namespace {

const uint8_t* memory_image = nullptr;         // null: the embedded module
// Points at the 32-bit little-endian length, not at the length itself. It is set or cleared
// together with memory_image.
const uint8_t* memory_stored_length = nullptr;

int32_t stored_length(const uint8_t* bytes) {
    return static_cast<int32_t>(platform::le32(bytes));
}

}  // namespace

void install_memory_callbacks() { install_file_callbacks(mem_open, mem_close, mem_read, mem_seek, mem_tell); }

void set_memory_module(const uint8_t* bytes, uint32_t length) {
    // The length goes after the image as the built-in module keeps it, here in a word of our own.
    static uint8_t length_bytes[4];
    // Low byte first, so 1000 (0x3E8) is stored as E8 03 00 00.
    for (int i = 0; i < 4; ++i) length_bytes[i] = static_cast<uint8_t>(length >> (8 * i));
    // A null image passes a null length, which clears both pointers.
    set_memory_image(bytes, bytes ? length_bytes : nullptr);
}

void set_memory_image(const uint8_t* image, const uint8_t* length_bytes) {
    if (!image || !length_bytes) {
        memory_image = nullptr;
        memory_stored_length = nullptr;
        return;
    }
    memory_image = image;
    memory_stored_length = length_bytes;
}

void* mem_open(const void*) {
    auto* file = static_cast<MemoryFile*>(runtime::heap_alloc_zeroed(sizeof(MemoryFile)));
    // Null when the allocation fails.
    if (!file) return nullptr;
    if (memory_image) {
        file->data = memory_image;
        file->length = stored_length(memory_stored_length);
    } else {
        file->data = data::song_module;
        file->length = stored_length(data::song_module + data::song_module_size);
    }
    if (file->length < 0) file->length = 0;  // a corrupt length must not open a reach before the image
    file->position = 0;
    return file;
}

void mem_close(void* stream) { runtime::free(stream); }

int32_t mem_read(void* destination, int32_t count, void* stream) {
    auto* file = static_cast<MemoryFile*>(stream);
    // Widened so that a huge count cannot overflow; a negative count copies nothing.
    int64_t n = count < 0 ? 0 : count;
    // Clamps the read to what remains: at position 90 of 100, a count of 50 reads 10, and at the
    // end it reads 0.
    if (file->position + n >= file->length) n = file->length - file->position;
    runtime::block_copy(destination, file->data + file->position, static_cast<int32_t>(n));
    file->position += static_cast<int32_t>(n);
    return static_cast<int32_t>(n);
}

void mem_seek(void* stream, int32_t offset, int32_t mode) {
    auto* file = static_cast<MemoryFile*>(stream);
    int64_t position = file->position;
    // Only the low byte of mode picks the origin. An unknown mode leaves the position where it
    // was, though it is still clamped.
    switch (mode & 0xFF) {
        case SEEK_FROM_START: position = offset; break;
        case SEEK_FROM_CURRENT: position += offset; break;
        case SEEK_FROM_END: position = static_cast<int64_t>(file->length) + offset; break;
        default: break;
    }
    // The sum is computed in 64 bits so an offset cannot wrap it, then clamped to 0..length.
    if (position > file->length) position = file->length;
    if (position < 0) position = 0;  // never a position before the image
    file->position = static_cast<int32_t>(position);
}

int32_t mem_tell(void* stream) { return static_cast<MemoryFile*>(stream)->position; }

ModuleStream* stream_open(const void* name) {
    auto* handle = static_cast<ModuleStream*>(runtime::calloc(1, sizeof(ModuleStream)));
    if (!handle) return nullptr;
    // Without installed callbacks there is nothing to open.
    handle->stream = file_callbacks.open ? file_callbacks.open(name) : nullptr;
    // The handle is freed when the open fails, so a caller only ever sees null.
    if (!handle->stream) {
        runtime::free(handle);
        return nullptr;
    }
    return handle;
}

void stream_close(ModuleStream* handle) {
    if (!handle) return;
    // Closes through whichever close is installed at this moment.
    if (file_callbacks.close) file_callbacks.close(handle->stream);
    runtime::free(handle);
}

int32_t stream_read(void* destination, int32_t count, ModuleStream* handle) {
    if (!handle || !file_callbacks.read) return 0;
    return file_callbacks.read(destination, count, handle->stream);
}

void stream_seek(ModuleStream* handle, int32_t offset, int32_t mode) {
    if (!handle || !file_callbacks.seek) return;
    file_callbacks.seek(handle->stream, offset, mode);
}

int32_t stream_tell(ModuleStream* handle) {
    if (!handle || !file_callbacks.tell) return 0;
    return file_callbacks.tell(handle->stream);
}

}  // namespace music
