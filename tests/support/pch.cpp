// Holds the precompiled header the test programs reuse.
int main() { return 0; }
