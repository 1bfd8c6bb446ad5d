#include "app/startup.h"

int main() { korvane::run(); }
