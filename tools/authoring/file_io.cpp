#include "authoring/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "winapi/kernel.h"
#include "winapi/text.h"

bool ReadWholeFile(const std::string& path, std::vector<BYTE>* out)
{
    // Read through stdio so that a read error (a folder, a failing disk) is seen: a stream
    // iterator would end quietly and hand back what it had as the whole file.
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    out->clear();
    BYTE buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        out->insert(out->end(), buffer, buffer + n);
    const bool ok = std::ferror(in) == 0;
    std::fclose(in);
    if (!ok)
        out->clear();
    return ok;
}

namespace {

// All of size bytes to fd → false on any short or failed write.
bool WriteAll(int fd, const BYTE* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool WriteWholeFile(const std::string& path, const BYTE* data, size_t size)
{
    // A device, a pipe or a link is written where it is; a plain file is replaced through a
    // temporary one beside it, so that a failed write leaves the old file whole and no
    // half-written file ever stands under the final name.
    struct stat target {};
    const bool exists = ::lstat(path.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = WriteAll(fd, data, size);
        return ::close(fd) == 0 && ok;
    }
    // The temporary name is short, so that a long output name still fits the folder's limit.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp =
            folder + ".tessaro-tool-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // A replaced file keeps its permissions.
    bool ok = (!exists || ::fchmod(fd, target.st_mode & 07777) == 0) && WriteAll(fd, data, size);
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

std::string WindowsPathOf(const std::string& linuxPath)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(linuxPath, error);
    return winapi::WindowsPathFromLinux(error ? linuxPath : absolute.lexically_normal().string());
}

bool SjisName(const std::string& utf8, std::string* sjis, std::string* error)
{
    if (winapi::Utf8ToSjisChecked(utf8, sjis))
        return true;
    if (error != nullptr)
        *error = "no Shift-JIS form: " + utf8;
    return false;
}

bool CheckedWindowsPathOf(const std::string& linuxPath, std::string* out, std::string* error)
{
    if (!SjisName(linuxPath, nullptr, error))
        return false;
    *out = WindowsPathOf(linuxPath);
    return true;
}
