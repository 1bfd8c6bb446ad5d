#include "app/startup/startup.h"

int main() { korvane::run(); }
