' shapes.bas - a lower-case file name gives shapes.lst, shapes.xrf, shapes.rwd
DECLARE FUNCTION Area# (Kind$, Size#)
DECLARE SUB Report (Kind$, Size#)

FOR n = 1 TO 3
  READ kind$, size#
  CALL Report(kind$, size#)
NEXT n
END

DATA square, 2.5, circle, 1.0, triangle, 3.0

SUB Report (Kind$, Size#)
  PRINT Kind$; " of size"; Size#; "has area"; Area#(Kind$, Size#)
END SUB

FUNCTION Area# (Kind$, Size#)
  SELECT CASE Kind$
    CASE "square": Area# = Size# * Size#
    CASE "circle": Area# = 3.14159 * Size# * Size#
    CASE ELSE: Area# = Size# * Size# / 2
  END SELECT
END FUNCTION
