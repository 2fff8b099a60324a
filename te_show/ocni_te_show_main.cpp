/*
 * ocni_te_show_main.cpp - process entry of ocni_te_show.
 */
#include "mpls_te_show.h"

int main(int argc, char **argv)
{
    return show::main(ocni_te_show_program, argc, argv);
}
