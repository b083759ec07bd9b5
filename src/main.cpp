#include <cstdio>

int main() {
    std::fputs("Velmorandist non può ancora essere avviato: manca l'esportazione PDF.\n", stderr);
    return 1;
}
