/* The baseline of the benchmarks whose replies are large: a CGI program that only copies a
   ready reply (headers, blank line, body) to standard output. It reads the file named as
   it is called, with ".reply" added, so that one link to it per reply gives each its bytes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    const char* self = getenv("SCRIPT_FILENAME");
    if (self == NULL || *self == '\0') self = argc > 0 ? argv[0] : "";
    size_t length = strlen(self);
    char* name = malloc(length + sizeof ".reply");
    if (name == NULL) return 1;
    memcpy(name, self, length);
    memcpy(name + length, ".reply", sizeof ".reply");
    FILE* in = fopen(name, "rb");
    free(name);
    if (in == NULL) return 1;
    static char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (fwrite(buffer, 1, got, stdout) != got) return 1;
    }
    fclose(in);
    return fflush(stdout) == 0 ? 0 : 1;
}
