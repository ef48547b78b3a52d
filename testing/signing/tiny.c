/* A small Windows program: the image that the signature tests sign. */
int main(void)
{
    return 0;
}
