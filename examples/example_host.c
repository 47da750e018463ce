/* Placeholder host: replaced by the C-interface example once the exported functions exist. */
#include <stdio.h>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    printf("velmora_core example host\n");
    return 0;
}
