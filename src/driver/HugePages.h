#pragma once

#include <optional>
#include <string>

/// Puts the C library's heap on the kernel's transparent huge pages.
///
/// A large lattice's state is hundreds of megabytes of small blocks, and a
/// generation reaches all of them: with 4 KB pages much of the step goes to
/// address translation. The C library can ask for 2 MB pages for its heap,
/// but only when told so in the environment before the program starts, so
/// the program starts itself again once with that setting.
namespace hugepages {

/// Whether the C library's allocator is the one in use: a sanitizer brings
/// its own, on which the huge-page setting does nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool LIBRARY_ALLOCATOR = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
inline constexpr bool LIBRARY_ALLOCATOR = false;
#else
inline constexpr bool LIBRARY_ALLOCATOR = true;
#endif
#else
inline constexpr bool LIBRARY_ALLOCATOR = true;
#endif

/// The environment variable the C library reads its settings from.
inline constexpr const char* TUNABLES = "GLIBC_TUNABLES";

/// True when the kernel hands out transparent huge pages to memory that
/// asks for them ("always" or "madvise").
bool kernelOffersHugePages();

/// `current` (the variable's value, null when unset) with the huge-page
/// setting added; nothing when a huge-page setting is already there (the
/// user's own choice, or this program's after it started again).
std::optional<std::string> withHugePages(const char* current);

/// Starts the program again (same process, same arguments) with its heap on
/// huge pages, when the C library and the kernel offer them, the user made
/// no choice of their own, and no tool (a preloaded library, a sanitizer)
/// brings its own allocator. Returns when it does not start again, or could
/// not.
void restartOnHugePages(char** argv);

}  // namespace hugepages
