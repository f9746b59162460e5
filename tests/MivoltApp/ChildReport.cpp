// Stands in for MivoltApp-Velnor: writes the environment it got and the descriptors it holds
// (beyond the one it lists them with) to the file named by MIVOLT_CHILD_REPORT, then exits 3.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

int main() {
    const char* path = std::getenv("MIVOLT_CHILD_REPORT");
    if (!path)
        return 2;
    std::string report;
    for (char** entry = environ; *entry; ++entry)
        report += std::string("env ") + *entry + "\n";
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 2;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || std::stoi(name) == dirfd(dir))
            continue;
        char target[512] = {};
        const std::string link = "/proc/self/fd/" + name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        report += "fd " + name + " " + std::string(target, length > 0 ? size_t(length) : 0) + "\n";
    }
    closedir(dir);
    FILE* out = std::fopen(path, "w");
    if (!out)
        return 2;
    std::fputs(report.c_str(), out);
    std::fclose(out);
    return 3;
}
