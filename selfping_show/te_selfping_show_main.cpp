/*
 * te_selfping_show_main.cpp - process entry of te_selfping_show.
 */
#include "te_selfping_show.h"

int main(int argc, char **argv)
{
    return show::main(te_selfping_show_program, argc, argv);
}
