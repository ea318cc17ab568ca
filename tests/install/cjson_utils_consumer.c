/* SPDX-License-Identifier: MIT */
/* A program that uses cJSON_Utils through osdprobe: it builds a document with cJSON, applies a
 * JSON Patch (RFC 6902) and a JSON Merge Patch (RFC 7386) to it and checks the results. */
#include <cjson/cJSON.h>
#include <osdprobe/cJSON_Utils.h>
#include <stdio.h>
#include <string.h>

#include "c_check.h"

/* The document printed compactly with its members sorted, for comparison as text. */
static int prints_as(cJSON *doc, const char *expected) {
  char *text;
  int same;
  cJSONUtils_SortObject(doc);
  text = cJSON_PrintUnformatted(doc);
  same = text != NULL && strcmp(text, expected) == 0;
  if (!same) fprintf(stderr, "got %s, expected %s\n", text ? text : "(null)", expected);
  cJSON_free(text);
  return same;
}

int main(void) {
  cJSON *doc = cJSON_CreateObject();
  cJSON *tags = cJSON_AddArrayToObject(doc, "tags");
  cJSON *patch, *bad_patch, *merge;
  cJSON_AddStringToObject(doc, "name", "osd.3");
  cJSON_AddNumberToObject(doc, "weight", 1.5);
  cJSON_AddItemToArray(tags, cJSON_CreateString("ssd"));

  patch = cJSON_Parse(
      "[{\"op\":\"replace\",\"path\":\"/weight\",\"value\":0.5},"
      "{\"op\":\"add\",\"path\":\"/tags/-\",\"value\":\"nvme\"},"
      "{\"op\":\"move\",\"from\":\"/name\",\"path\":\"/id\"}]");
  CHECK(patch != NULL && cJSONUtils_ApplyPatches(doc, patch) == 0);
  CHECK(prints_as(doc, "{\"id\":\"osd.3\",\"tags\":[\"ssd\",\"nvme\"],\"weight\":0.5}"));
  CHECK(cJSON_IsString(cJSONUtils_GetPointer(doc, "/tags/1")));

  /* A failed test operation is reported and changes nothing. */
  bad_patch = cJSON_Parse(
      "[{\"op\":\"test\",\"path\":\"/weight\",\"value\":2},"
      "{\"op\":\"remove\",\"path\":\"/id\"}]");
  CHECK(bad_patch != NULL && cJSONUtils_ApplyPatches(doc, bad_patch) != 0);

  merge = cJSON_Parse("{\"weight\":null,\"host\":\"node1\",\"tags\":[\"hdd\"]}");
  doc = cJSONUtils_MergePatch(doc, merge);
  CHECK(doc != NULL && prints_as(doc, "{\"host\":\"node1\",\"id\":\"osd.3\",\"tags\":[\"hdd\"]}"));

  cJSON_Delete(merge);
  cJSON_Delete(bad_patch);
  cJSON_Delete(patch);
  cJSON_Delete(doc);
  printf("cjson_utils_consumer: %s\n", failures == 0 ? "ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
