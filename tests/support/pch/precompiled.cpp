// The translation unit that the test programs' precompiled headers are
// built with (AroPrecompiled.cmake): the headers are the whole point.
