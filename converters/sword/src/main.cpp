// orvane-sword: reads one SWORD module and prints it as JSON (dump) or turns
// it into one module file of the program's own format (convert).
#include "run.h"

int main(int argc, char** argv) { return orvane_sword::run(argc, argv); }
