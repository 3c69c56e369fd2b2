// tavrell-orvane: the desktop Bible study program.
int main() { return 0; }
