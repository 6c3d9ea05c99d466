#pragma once
// A new random UUID as text without braces: 36 characters, 8-4-4-4-12
// lower-case hexadecimal digits separated by hyphens.

#include <QString>

QString createUuidString();
