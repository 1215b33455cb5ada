// The built-in survey setups: the values a survey setup takes when its file
// is missing or damaged.
#pragma once

// Puts built-in setup n (0..10) into the survey globals; any other n changes
// nothing.
void initvalues(int n);
