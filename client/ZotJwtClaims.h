#pragma once
// The claims step of the token-payload operations: verify a compact token under a key and take its claims.

#include "platform/json/Json.h"

#include <QString>

// The claims of aJWT verified under aKey (both taken as UTF-8). A token with other than three parts logs
// the error entry "JWT Error : " with the reason and gives the empty document; a three-part token that
// cannot be verified (unknown algorithm, undecodable part, unusable key) gives the empty document without
// an entry. Otherwise the claims come back whether or not the signature matched; a payload that is no JSON
// object or array gives a parsed document without members. Never throws.
sabrel::json::Value JwtClaims(const QString& aKey, const QString& aJWT);

// Reads a JSON error answer of the token request: when aResponse is valid JSON holding both a "code" and a
// "message" member (any letter case), sets aStatusCode to the text of "code", then aMessage to the text of
// "message". Anything else changes neither. Throws sabrel::json::Error when the answer is a JSON text,
// number, true or false, or when either member is null or no text or number; what was set before stays.
void TakeErrorAnswer(const QString& aResponse, QString& aStatusCode, QString& aMessage);
