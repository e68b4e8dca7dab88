// Whole-file reads and safe whole-file writes for the GUI's own files. A write goes to a
// temporary file in the target's folder, every write checked, synced, then renamed over the
// target: the target holds either its old content or the new one, never a part. A write that
// fails leaves the old file as it was and says why.
//
// Every file written ends 0600 (it holds the user's data), a replaced one too, whatever its mode
// was. A file that is read-only is not replaced (EACCES), whoever runs the program. A symbolic
// link in place of the target is followed only when it is the user's own (or root's): one that
// another user made is refused (EPERM), so that nobody can point a save at another file of ours.
// The temporary is named ".<name>.tmp-<pid>-<n>"; one that a save left behind when its process
// died is removed by the next save of the same file (see RemoveStaleTemporaries).
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace zgui {

// The largest file read whole (the GUI's files are a few kilobytes).
constexpr size_t FILE_READ_MAX = 16 * 1024 * 1024;

// A path that names something other than a regular file (a FIFO, a device, a socket) is not
// read: ReadWholeFile fails at once with this error number, never waiting for a writer.
constexpr int NOT_A_REGULAR_FILE = ENOTSUP;

// False when the file cannot be read: `error_number` gets the errno, `error` a readable reason.
// A file over FILE_READ_MAX cannot be read (EFBIG), a folder EISDIR, anything else that is no
// regular file NOT_A_REGULAR_FILE.
bool ReadWholeFile(const std::string& path, std::string* content, int* error_number = nullptr,
                   std::string* error = nullptr);

// A new content for one file, in two steps: Open makes the temporary file at once (so an
// unwritable folder shows before any work), Commit writes it and puts it in place. Dropping a
// PendingFile that was not committed removes the temporary file and leaves the target untouched.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool Open(const std::string& path);
    bool Commit(std::string_view content);
    // Removes the temporary file; the target stays as it was.
    void Discard();

    // Of the last failure: the errno and a reason naming the failing call and the file.
    int ErrorNumber() const { return error_number_; }
    const std::string& Error() const { return error_; }

private:
    bool Fail(const char* call, const std::string& file);

    int fd_ = -1;
    std::string target_;
    std::string temp_;
    int error_number_ = 0;
    std::string error_;
};

// Open and Commit in one go; on failure `error_number` gets the errno of the failing call.
bool WriteFileSafely(const std::string& path, std::string_view content, std::string* error = nullptr,
                     int* error_number = nullptr);

// Removes the temporaries of saves of `path` whose process is gone: regular files of ours named
// ".<name>.tmp-<pid>-<n>" in its folder, <pid> not a running process and not this one. A save in
// progress, here or in another program of the same user, keeps its temporary. Best effort.
void RemoveStaleTemporaries(const std::string& path);

// Makes a folder and its missing parents (new ones with mode 0700); true when it is a folder.
bool MakeFolders(const std::string& path, std::string* error = nullptr);

} // namespace zgui
