#include "files/no_replace_move.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#endif

namespace tarnivel {

namespace {

#ifdef _WIN32

std::wstring wide(const std::string& utf8) {
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], size);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

std::string system_message(DWORD code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

#else

MoveResult from_errno(int error) {
  if (error == EEXIST) return {MoveOutcome::exists, std::strerror(error)};
  return {MoveOutcome::failed, std::strerror(error)};
}

// A file system that has no call to refuse the replacement says so with
// one of these.
bool is_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EPERM;
}

// -1 with errno set to ENOSYS where the system has no such rename.
int rename_exclusive(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(SYS_renameat2)
  const unsigned int no_replace = 1;  // RENAME_NOREPLACE, which older headers lack
  return static_cast<int>(
      ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), no_replace));
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  return ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL);
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

#endif

}  // namespace

#ifndef _WIN32
MoveResult link_without_replacing(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    int error = errno;
    if (is_unsupported(error)) return {MoveOutcome::unsupported, std::strerror(error)};
    return from_errno(error);
  }
  // The file is in place under its name; a temporary name left over is
  // removed by the caller.
  ::unlink(from.c_str());
  return {MoveOutcome::moved, std::string()};
}
#endif

MoveResult move_without_replacing(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return {MoveOutcome::moved, std::string()};
  }
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
    return {MoveOutcome::exists, system_message(code)};
  }
  return {MoveOutcome::failed, system_message(code)};
#else
  if (rename_exclusive(from, to) == 0) return {MoveOutcome::moved, std::string()};
  int error = errno;
  if (!is_unsupported(error)) return from_errno(error);
  return link_without_replacing(from, to);
#endif
}

}  // namespace tarnivel
