/* Temporaries read arguments left to right, before later side effects change the variables. */
a = 1;
{
    int t = a;
    ++a;
    x = rgb(t, 0, rgb(0, 0, a));
}
b = 5;
{
    int t = b;
    b = 7;
    y = rgb(t, b, rgb(0, 0, b));
}
c = 2;
{
    int t = rgb(0, 0, c);
    int u = c;
    c += 10;
    z = rgb(t, u, c);
}
d = 3;
{
    int t = rgb(d, 0, 0);
    w = rgb(d, t, d);
    d++;
}
