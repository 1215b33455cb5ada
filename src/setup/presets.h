// The preset setups menu.
#pragma once

void presetSetup();
