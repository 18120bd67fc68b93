' INVOICE.BAS - totals an invoice read from DATA lines
' Only the marked stretches appear in a selective listing.
'>
' ---- main program -------------------------------------------
DIM Item$(20), Price#(20), Qty%(20)
Count% = 0
ReadItem:
  READ Name$, Cost#, Units%
  IF Name$ = "END" THEN GOTO Totals
  Count% = Count% + 1
  Item$(Count%) = Name$: Price#(Count%) = Cost#: Qty%(Count%) = Units%
  GOTO ReadItem
'<
' The print layout below is left out of a selective listing.
Totals:
  Total# = 0
  FOR i% = 1 TO Count%
	PRINT USING "\          \ ###.## x ###"; Item$(i%); Price#(i%); Qty%(i%)
	Total# = Total# + Price#(i%) * Qty%(i%)
  NEXT i%
''
'>
' ---- the grand total starts a new page -----------------------
  PRINT "Total:"; TAB(30); USING "#####.##"; Total#
  END
'<
DATA "Bolts", 0.15, 200
DATA "Nuts", 0.05, 200
DATA "Washers", 0.02, 400
DATA "END", 0, 0
