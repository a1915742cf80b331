// Start-up: hands the process to the application.
#include "shell/app.h"

int main() { qv::appMain(); }
