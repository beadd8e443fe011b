/*
 * Checks the line forms and their CR LF conversion on exact strings.
 */
#include "common/config_file.h"

#include <gtest/gtest.h>

TEST(ConfigFile, RecordFormsPutTheValueAtPositionTwelve) {
  EXPECT_EQ(config_record_line(key_arc_program, "UNBOX.EXE"), "ArcProgram: UNBOX.EXE\n");
  // The separating blank and the value, itself a blank, both stay.
  EXPECT_EQ(config_record_line(key_unpacking, " "), "Unpacking :  \n");
  EXPECT_EQ(config_record_line(key_search_str, "*.BOX").find("*.BOX"), config_value_position);
  EXPECT_EQ(config_comment_line("100% sure"), "; 100% sure\n");
}

TEST(ConfigFile, DosTextEndsLinesWithCarriageReturnAndLineFeed) {
  EXPECT_EQ(dos_text(external_heading),
            ";\r\n;  Archive program installed by Kelvo Configuration program\r\n;\r\n");
  // Each of two adjacent line feeds gets its own carriage return.
  EXPECT_EQ(dos_text("a\n\nb"), "a\r\n\r\nb");
}
