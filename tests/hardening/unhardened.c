/* SPDX-License-Identifier: Apache-2.0 */
/* A shared object built with every protection turned off, on which the
 * hardening check must report each of its rules. Its CMakeLists.txt turns
 * off RELRO, BIND_NOW, the stack protector and fortification, and makes the
 * stack executable; the two sections below add a text relocation and a
 * writable, executable segment. */
#include <stdio.h>
#include <string.h>

int fixture_value = 1;

/* An absolute address stored in .text: the loader has to write the code. */
__asm__(".pushsection .text\n\t.balign 8\n\t.dc.a fixture_value\n\t.popsection");
/* A section that is writable and executable at once. */
__asm__(".pushsection .fixture_wx,\"awx\"\n\t.byte 0\n\t.popsection");

/* A local array (what -fstack-protector-strong would guard) and a printf
 * (what _FORTIFY_SOURCE would turn into __printf_chk). */
int fixture_print(const char *text)
{
    char copy[64];
    strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    return printf("%s %d\n", copy, fixture_value);
}
