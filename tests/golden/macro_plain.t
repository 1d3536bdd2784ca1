# The macro pass writes one blank before every token, without comments or line ends.
# args: --emit=macro
# no-final-newline
%%
a=1; // one
b=2;
N :== 4 * 2; x = N + 1;
%%
 a = 1 ; b = 2 ; ; x = ( 4 * 2 ) + 1 ;
