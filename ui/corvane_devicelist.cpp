#include "corvane.h"

void Corvane::R_ActionClicked(Action, Item *) {}
