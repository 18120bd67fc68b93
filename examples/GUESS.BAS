' GUESS.BAS - guess the secret number
' Shows labels, GOSUB, a SUB and a FUNCTION, and variables
' written in several letter cases.
DECLARE SUB ShowBanner (Title$)
DECLARE FUNCTION Clamp% (Value%, Low%, High%)

DEFINT A-Z
RANDOMIZE TIMER
CALL ShowBanner("Guess the number")

NewGame:
  Secret = INT(RND * 100) + 1
  Tries = 0
Ask:
  INPUT "Your guess (1-100)"; guess
  guess = Clamp%(guess, 1, 100)
  tries = tries + 1
  IF guess < Secret THEN PRINT "Higher!": GOTO Ask
  IF guess > Secret THEN PRINT "Lower!": GOTO Ask
  GOSUB Congratulate
  INPUT "Again (Y/N)"; Answer$
  IF UCASE$(Answer$) = "Y" THEN GOTO NewGame
  END

Congratulate:
  PRINT "Right! You needed"; TRIES; "tries."
  RETURN

SUB ShowBanner (Title$)
  PRINT STRING$(LEN(Title$) + 4, "*")
  PRINT "* "; Title$; " *"
  PRINT STRING$(LEN(Title$) + 4, "*")
END SUB

FUNCTION Clamp% (Value%, Low%, High%)
  IF Value% < Low% THEN Value% = Low%
  IF Value% > High% THEN Value% = High%
  Clamp% = Value%
END FUNCTION
